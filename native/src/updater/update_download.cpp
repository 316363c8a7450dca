#include "updater/update_download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "common/files.h"
#include "common/utf8.h"
#include "updater/http_client.h"
#include "updater/minisign.h"
#include "updater/update_limits.h"

namespace lomira {
namespace {

std::string signature_error(const std::string& reason) { return "the update's signature did not verify: " + reason; }

}  // namespace

std::string update_file_name(std::string_view url) {
  auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::string quoted_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::string out = "\"";
  char buf[12];
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == 0) {
      out += "\\0";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\u{%x}", c);
      out += buf;
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out + "\"";
}

Result<std::filesystem::path> download_update(std::string_view url,
                                              const std::optional<std::filesystem::path>& downloads_dir,
                                              std::string_view public_key_base64, RememberedOffer& offer) {
  if (!downloads_dir) return fail("无法获取下载目录");
  const std::filesystem::path path = *downloads_dir / update_file_name(url);
  std::cout << "下载更新到: " + quoted_path(path) + "\n" << std::flush;

  auto response = http_get(url, kUpdateDownloadLimits);
  if (!response) return fail(response.error());
  if (response->status >= 400) return fail("the download server answered with status " + std::to_string(response->status));

  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return fail(sys_error(errno));
  if (response->body_error) return fail(*response->body_error);

  std::optional<std::string> signature;
  if (auto remembered = offer.lock(); *remembered && (*remembered)->url == url) signature = (*remembered)->signature;
  Status verified = signature ? verify_minisign_base64(response->body, public_key_base64, *signature)
                              : Status(fail("no signature was offered for this address"));
  if (!verified) {
    file.close();
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return fail(signature_error(verified.error()));
  }

  if (int err = write_all(file.get(), response->body); err != 0) return fail(sys_error(err));
  if (int err = file.close(); err != 0) return fail(sys_error(err));
  return path;
}

}  // namespace lomira
