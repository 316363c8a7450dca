/*
 * Fetches an offered update into the downloads folder and keeps it only after its minisign
 * signature checks out, and later tells whether a path is still exactly such a file.
 * download_update takes the file name from the URL's last segment and needs the signature
 * remembered for that same URL. It verifies the body in memory, writes it to a temporary file,
 * syncs it, renames it to the final name, syncs the folder, and records device, inode, size and
 * modification time in the shared verified list. is_verified_download compares a fresh lstat
 * against that list, and quoted_path renders paths for the printed line and error messages.
 */
#include "updater/update_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    // A length of 0 marks a byte that does not start a valid UTF-8 sequence, so it is shown as
    // \xNN and the scan moves on by one byte: 0xFF becomes \xFF.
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
                                              std::string_view public_key_base64, RememberedOffer& offer,
                                              VerifiedDownloads& verified) {
  if (!downloads_dir) return fail("无法获取下载目录");
  // The name only ever names a new plain file in the folder: never the folder itself, its
  // parent, or a hidden file such as a shell's start-up file in a home folder.
  const std::string name = update_file_name(url);
  // The name comes from a string_view and may hold an embedded NUL, which C path calls would cut
  // short.
  if (name.empty() || name.starts_with('.') || name.find('\0') != std::string::npos)
    return fail("the download address does not end in a file name that can be saved: " +
                quoted_path(std::filesystem::path(name)));
  const std::filesystem::path path = *downloads_dir / name;
  std::cout << "下载更新到: " + quoted_path(path) + "\n" << std::flush;

  std::optional<std::string> signature;
  // The remembered offer counts only when its URL equals this one exactly, and otherwise nothing
  // is fetched.
  if (auto remembered = offer.lock(); *remembered && (*remembered)->url == url) signature = (*remembered)->signature;
  if (!signature) return fail(signature_error("no signature was offered for this address"));

  LOMIRA_TRY(auto response, http_get(url, kUpdateDownloadLimits));
  // Only 4xx and 5xx statuses fail here, and any lower status goes on to the body and signature
  // checks.
  if (response.status >= 400) return fail("the download server answered with status " + std::to_string(response.status));

  // The update is written beside its final place under a new name and renamed there only
  // once it verified: a failure leaves whatever had the final name untouched.
  const std::filesystem::path temp = temp_file_path(path);
  // O_EXCL and O_NOFOLLOW make the open fail, rather than reuse, when anything already sits at the
  // temporary path, a symlink included.
  UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file.valid()) return fail_errno(errno);
  // Its destructor unlinks the temporary file on every return until keep is set, which covers the
  // body-error and signature failures below.
  struct RemoveUnlessKept {
    const std::filesystem::path& path;
    bool keep = false;
    ~RemoveUnlessKept() {
      if (!keep) ::unlink(path.c_str());
    }
  } temp_file{temp};
  if (response.body_error) return fail(*response.body_error);

  // The signature is checked before any byte is written, so a body that fails it leaves only an
  // empty temporary file, and the guard removes that.
  if (Status checked = verify_minisign_base64(response.body, public_key_base64, *signature); !checked)
    return fail(signature_error(checked.error()));

  struct stat written;
  LOMIRA_TRY_STATUS(write_all(file.get(), response.body));
  // The identity is taken before the rename, and the rename keeps it because it moves the same
  // inode.
  if (::fsync(file.get()) != 0 || ::fstat(file.get(), &written) != 0) return fail_errno(errno);
  LOMIRA_TRY_STATUS(file.close());
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail_errno(errno);
  temp_file.keep = true;
  // If syncing the folder fails, the file stays under its final name but is not added to the
  // verified list.
  LOMIRA_TRY_STATUS(sync_directory(path.parent_path()));
  verified.lock()->push_back({path, written.st_dev, written.st_ino, written.st_size, written.st_mtim});
  return path;
}

bool is_verified_download(const std::filesystem::path& path, VerifiedDownloads& verified) {
  struct stat st;
  // lstat, not stat, so a symlink at the path never matches, and only a regular file can.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto list = verified.lock();
  // Replacing the file or writing to it afterwards changes its inode, size or nanosecond mtime, so
  // it stops matching.
  return std::any_of(list->begin(), list->end(), [&](const VerifiedDownload& v) {
    return v.path == path && v.device == st.st_dev && v.inode == st.st_ino && v.size == st.st_size &&
           v.modified.tv_sec == st.st_mtim.tv_sec && v.modified.tv_nsec == st.st_mtim.tv_nsec;
  });
}

}  // namespace lomira
