/*
 * Streams JSON tokens into one output string without building a document. Every value first goes
 * through before_value, which places the comma and line break. open and close keep a stack with
 * one flag per open container, true while nothing has been written into it, and the indent is the
 * depth of that stack. Strings are escaped as they are appended. The first string that is not
 * valid UTF-8 is remembered and reported only by finish.
 */
#include "common/json_writer.h"

#include <cstring>

#include "common/json.h"
#include "common/utf8.h"

namespace lomira {

void JsonWriter::new_line() {
  if (compact_) return;
  out_ += '\n';
  out_.append(empty_.size() * indent_, ' ');
}

// A value right after a key stays on the key's line, and a top-level value needs nothing. Any
// other value gets a comma unless it is the first in its container, then a new line at the current
// depth.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  new_line();
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  empty_.push_back(true);
}

void JsonWriter::close(char bracket) {
  const bool was_empty = empty_.back();
  empty_.pop_back();
  // A container with nothing in it closes on the same line, giving "{}" or "[]".
  if (!was_empty) new_line();
  out_ += bracket;
}

void JsonWriter::key(std::string_view name) {
  before_value();
  out_ += '"';
  out_ += name;
  out_ += compact_ ? "\":" : "\": ";
  after_key_ = true;
}

void JsonWriter::text_key(std::string_view name) {
  before_value();
  append_string(name);
  out_ += compact_ ? ":" : ": ";
  after_key_ = true;
}

void JsonWriter::text(std::string_view value) {
  before_value();
  append_string(value);
}

void JsonWriter::number(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void JsonWriter::flag(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

// Only what JSON requires is escaped: the quotation mark, the backslash and the control
// characters (by name where JSON has one, else as lower-case \u00xx).
void JsonWriter::append_string(std::string_view value) {
  // Only the first problem is kept, and the bytes are still appended; finish then returns the
  // failure instead of the text.
  if (error_.empty() && !is_valid_utf8(value)) error_ = "a string is not valid UTF-8";
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Runs of eight bytes with nothing to escape are passed over at once.
    while (value.size() - i >= 8 && !has_json_special_byte(value.data() + i)) i += 8;
    if (i == value.size()) break;
    const auto c = static_cast<unsigned char>(value[i]);
    // Other bytes, UTF-8 sequences included, are not copied here; they go out later with the whole
    // run that starts at plain.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(value, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xF];
    }
  }
  out_.append(value, plain);
  out_ += '"';
}

Result<std::string> JsonWriter::finish() && {
  if (!error_.empty()) return fail(error_);
  return std::move(out_);
}

}  // namespace lomira
