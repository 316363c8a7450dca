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
// The body is checked against the signature remembered for that URL with the minisign
// public key (base64 of the key file) before anything is written; a file that fails the
// check is removed. A status of 400 or more creates no file.
Result<std::filesystem::path> download_update(std::string_view url,
                                              const std::optional<std::filesystem::path>& downloads_dir,
                                              std::string_view public_key_base64, RememberedOffer& offer);

}  // namespace lomira
