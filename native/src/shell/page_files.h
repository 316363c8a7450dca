#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace lomira::shell {

// One page file built into the executable, Brotli-compressed, under its path relative to
// the page folder with a leading "/".
struct EmbeddedFile {
  std::string_view path;
  const unsigned char* data;
  std::size_t size;
  std::size_t original_size;
};

// The page files of this build (generated at build time from the page folder).
std::span<const EmbeddedFile> embedded_page_files();

// A page file as served: its decompressed bytes and content type.
struct PageFile {
  std::string body;
  std::string content_type;
};

// The policy every page response carries. Pages run only the app's own script files, with
// its own style sheet and images: no inline script or style, no eval, no frames, plugins or
// forms, and no connections; what an injected script could otherwise fetch or send (the
// pages hold the command bridge) has nowhere to go.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'none'; "
    "frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";

// A whole response of the page scheme, headers included.
struct PageResponse {
  int status;
  std::string reason;
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The set of page files the windows are served from.
class PageFiles {
 public:
  explicit PageFiles(std::span<const EmbeddedFile> files) : files_(files) {}

  // The file a request path names: the query and fragment are ignored, "/" means
  // "/index.html", and a path with "." or ".." segments names nothing.
  // Fails with "not found" for every path that names no file.
  Result<PageFile> serve(std::string_view request_path) const;

  // The response to a request for `request_path`: the file, or 404 "Not Found". Every
  // response carries its content type and the security policy as headers.
  PageResponse respond(std::string_view request_path) const;

  bool contains(std::string_view path) const;

 private:
  const EmbeddedFile* find(std::string_view path) const;
  std::span<const EmbeddedFile> files_;
};

// The content type for a file name by its extension.
std::string content_type_for(std::string_view path);

}  // namespace lomira::shell
