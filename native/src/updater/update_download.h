#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updater/offered_update.h"

namespace lomira {

// Everything after the last "/" of the download URL (the whole URL if it has none),
// query and fragment included.
std::string update_file_name(std::string_view url);

// A path as the download line shows it: in double quotes, with backslashes, double quotes
// and control characters escaped, and bytes that are not UTF-8 as \xNN.
std::string quoted_path(const std::filesystem::path& path);

// Downloads the update offered at `url` into `downloads_dir` and returns the file's path.
// The offer is checked before anything is fetched; a file name that is empty or starts with
// "." is refused. The body goes into a new temporary file in the folder and is renamed to
// its name only after it verified against the signature remembered for that URL with the
// minisign public key (base64 of the key file); on any failure only the temporary file is
// removed. A file put in place is added to `verified`.
Result<std::filesystem::path> download_update(std::string_view url,
                                              const std::optional<std::filesystem::path>& downloads_dir,
                                              std::string_view public_key_base64, RememberedOffer& offer,
                                              VerifiedDownloads& verified);

// Whether `path` is a file a download of this run put in place and nobody has replaced or
// changed since.
bool is_verified_download(const std::filesystem::path& path, VerifiedDownloads& verified);

}  // namespace lomira
