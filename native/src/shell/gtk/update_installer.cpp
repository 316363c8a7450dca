/*
 * Builds the installer only once the configured public key parses as a minisign public key;
 * otherwise creation fails with the parser's error.
 */
#include "shell/gtk/update_installer.h"

#include "updater/minisign.h"

namespace lomira::shell::gtk {

Result<UpdateInstaller> UpdateInstaller::create(const UpdaterSettings& settings) {
  if (auto key = parse_minisign_public_key_base64(settings.pubkey); !key)
    return fail("the updater public key is not a minisign public key: " + key.error());
  return UpdateInstaller(settings);
}

}  // namespace lomira::shell::gtk
