#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "common/json.h"
#include "common/result.h"

namespace lomira {

// Parses one JSON text (white space around it allowed, nothing else) and refuses
// objects that hold a key twice ("duplicate field `key`") and a NUL byte anywhere.
Result<Json> parse_json_strict(std::string_view text);

// How a JSON value is named in "invalid type: {found}, expected {expected}".
std::string describe_json_value(const Json& value);

// Typed field readers used by the record readers. Each error text names the problem
// the way the reader reports it everywhere ("missing field `user`", "invalid type: …").
Result<std::string> read_text(const Json& value);
Result<bool> read_flag(const Json& value);
Result<std::uint32_t> read_count(const Json& value);

// What every record reader starts with: the value must be an object
// ("invalid type: {found}, expected {record}", e.g. "struct Task").
Status expect_record(const Json& value, const char* record);
// A record's required field ("missing field `key`").
Result<const Json*> required_field(const Json& object, const char* key);
// A record's required string field: the errors of required_field, then of read_text.
Result<std::string> read_required_text(const Json& object, const char* key);
// Several required string fields, read in the order given up to the first problem.
Status read_required_texts(const Json& object, std::initializer_list<std::pair<const char*, std::string*>> fields);

// Reads JSON text piece by piece, for readers that fill their records straight from the
// text instead of building a document first. It takes only what parse_json_strict takes
// (a key given twice, a NUL byte, ill-formed UTF-8, a lone surrogate and nesting beyond
// kMaxDepth are refused) and decodes strings the same way, but it does not name problems:
// a reader that gets `false` hands the text to parse_json_strict and the document readers,
// which do. Rare forms that are valid JSON are left to them too: a byte-order mark, a
// number with a fraction or an exponent or more than 18 digits. Every step skips the white
// space before it.
class JsonCursor {
 public:
  static constexpr int kMaxDepth = 64;

  explicit JsonCursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Takes `c` if it comes next.
  bool next(char c) {
    skip_space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  // Takes `null` if it comes next.
  bool null();
  bool string(std::string& out);
  bool boolean(bool& out);
  // An integer in 0..UINT32_MAX ("-0" is 0).
  bool count(std::uint32_t& out);
  // An object's key and the colon after it. The view stays valid until the next key.
  bool key(std::string_view& out);
  // Any value (below `depth` levels of nesting).
  bool skip_value(int depth = 0);
  // Only white space is left.
  bool at_end() {
    skip_space();
    return p_ == end_;
  }

 private:
  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool word(std::string_view w);
  bool escape(std::string& out);

  const char* p_;
  const char* end_;
  std::string key_;
  std::string scratch_;
};

// Writes records compactly (indent < 0) or indented by `indent` spaces; strings are
// UTF-8 with only the JSON escapes that are required, lower-case \u00xx.
// Fails with the serializer's text for strings that are not valid UTF-8.
Result<std::string> dump_json(const Json& value, int indent);

}  // namespace lomira
