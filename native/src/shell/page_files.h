#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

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

// The set of page files the windows are served from.
class PageFiles {
 public:
  explicit PageFiles(std::span<const EmbeddedFile> files) : files_(files) {}

  // The file a request path names: the query and fragment are ignored, "/" means
  // "/index.html", and a path with "." or ".." segments names nothing.
  // Fails with "not found" for every path that names no file.
  Result<PageFile> serve(std::string_view request_path) const;

  bool contains(std::string_view path) const;

 private:
  const EmbeddedFile* find(std::string_view path) const;
  std::span<const EmbeddedFile> files_;
};

// The content type for a file name by its extension.
std::string content_type_for(std::string_view path);

}  // namespace lomira::shell
