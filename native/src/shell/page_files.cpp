/*
 * Serves the page files compiled into the program. A request path loses its query and fragment and
 * must start with a slash and contain no dot segments. It is then looked up by exact match and
 * Brotli-decompressed into a fresh string. `respond` wraps that result, or a 404, into a full
 * response whose headers carry the content type and the security policy in both cases.
 */
#include "shell/page_files.h"

#include <brotli/decode.h>

#include <algorithm>

namespace lomira::shell {

std::string content_type_for(std::string_view path) {
  // Only a dot after the last slash marks an extension: "/a.d/file" has none and gets the generic
  // type, while "/Index.HTML" lowercases to "html".
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
  if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "json") return "application/json";
  if (ext == "ico") return "image/x-icon";
  return "application/octet-stream";
}

// "/a/./b" and "/a/../b" are refused rather than resolved: no page needs them, and a
// path that climbs must never reach anything.
static bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  // The `<=` lets the loop visit the empty segment after a trailing slash; "/a/.." splits into "",
  // "a" and "..", so it is refused.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const auto segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

const EmbeddedFile* PageFiles::find(std::string_view path) const {
  for (const EmbeddedFile& file : files_)
    if (file.path == path) return &file;
  return nullptr;
}

bool PageFiles::contains(std::string_view path) const { return find(path) != nullptr; }

Result<PageFile> PageFiles::serve(std::string_view request_path) const {
  // The query and fragment are cut before any other check, so "/index.html?x=1#top" is looked up
  // as "/index.html".
  auto path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.empty() || path.front() != '/' || has_dot_segment(path)) return fail("not found");
  if (path == "/") path = "/index.html";
  const EmbeddedFile* file = find(path);
  if (!file) return fail("not found");

  // The buffer is sized to the recorded original size and decoding must fill it exactly; a failed
  // or shorter result is reported as corrupt instead of being served.
  std::string body(file->original_size, '\0');
  std::size_t decoded = body.size();
  if (BrotliDecoderDecompress(file->size, file->data, &decoded, reinterpret_cast<uint8_t*>(body.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != body.size())
    return fail("corrupt page file " + std::string(path));
  return PageFile{std::move(body), content_type_for(path)};
}

PageResponse PageFiles::respond(std::string_view request_path) const {
  auto file = serve(request_path);
  PageResponse response = file ? PageResponse{200, "OK", std::move(file->body), std::move(file->content_type), {}}
                               : PageResponse{404, "Not Found", "Not Found", "text/plain; charset=utf-8", {}};
  response.headers = {{"Content-Type", response.content_type},
                      {"Content-Security-Policy", std::string(kContentSecurityPolicy)}};
  return response;
}

}  // namespace lomira::shell
