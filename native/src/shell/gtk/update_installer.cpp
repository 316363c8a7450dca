#include "shell/gtk/update_installer.h"

#include <glib.h>

#include <string>

namespace lomira::shell::gtk {

static std::string base64_decode(const std::string& text) {
  gsize size = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &size);
  std::string out(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);
  return out;
}

// A minisign public-key file: an untrusted comment line, then base64 of the "Ed" algorithm
// tag, the 8-byte key id and the 32-byte Ed25519 key.
Result<UpdateInstaller> UpdateInstaller::create(const UpdaterSettings& settings) {
  const std::string file = base64_decode(settings.pubkey);
  const auto newline = file.find('\n');
  if (newline == std::string::npos || !file.starts_with("untrusted comment:"))
    return fail("the updater public key is not a minisign public key");
  std::string key_line = file.substr(newline + 1);
  while (!key_line.empty() && (key_line.back() == '\n' || key_line.back() == '\r')) key_line.pop_back();
  const std::string key = base64_decode(key_line);
  if (key.size() != 42 || !key.starts_with("Ed")) return fail("the updater public key is not an Ed25519 key");
  return UpdateInstaller(settings);
}

}  // namespace lomira::shell::gtk
