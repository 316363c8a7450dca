/*
 * Reads JSON more strictly than the library's defaults. parse_json_strict builds a whole document
 * through StrictSax, which mirrors the library's DOM builder but stops at a key repeated within
 * one object. The read_ helpers then check each field's kind and range and word their failures
 * from describe_json_value. JsonCursor is a separate hand-written scanner over raw text, read
 * token by token. It decodes strings itself, checks UTF-8 and surrogate pairs, and can skip any
 * value while still refusing repeated keys, fractions and nesting deeper than kMaxDepth.
 */
#include "common/strict_json.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/utf8.h"

namespace lomira {
namespace {

// Builds the document like nlohmann's own DOM parser, but a key that the open object
// already holds ends the parse.
class StrictSax : public nlohmann::json_sax<Json> {
 public:
  explicit StrictSax(Json& root) : root_(root) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t& v) override { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) override {
    // stack_ holds pointers to the containers still open, innermost last. Each pointer stays valid
    // because its parent gets no further element until the matching end call pops it.
    stack_.push_back(place(Json::object()));
    return true;
  }
  bool key(string_t& k) override {
    // Only the innermost open object is checked, so the same key in two sibling objects is
    // allowed. Returning false makes sax_parse stop and return false, and error_ keeps this text.
    if (stack_.back()->contains(k)) {
      error_ = "duplicate field `" + k + "`";
      return false;
    }
    pending_key_ = k;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    stack_.push_back(place(Json::array()));
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  template <class V>
  bool put(V&& v) {
    place(Json(std::forward<V>(v)));
    return true;
  }
  // Puts a value where it belongs: as the root when nothing is open, appended to an open array, or
  // under pending_key_ in an open object. The returned address is what start_object and
  // start_array push.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // operator[] adds the key at the end of the ordered object; key has already refused a repeat,
    // so no earlier value is overwritten.
    Json& slot = parent[pending_key_];
    slot = std::move(value);
    return &slot;
  }

  Json& root_;
  std::vector<Json*> stack_;
  std::string pending_key_;
  std::string error_;
};

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
  // The parser takes a NUL byte for the end of the input and would ignore what follows.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return fail("invalid JSON: NUL byte at offset " + std::to_string(nul));
  Json root;
  StrictSax sax(root);
  // The final true makes the parse strict: text left after the first value, as in "{} x", fails
  // instead of being ignored.
  bool done = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
  if (!done) return fail(sax.error().empty() ? "invalid JSON" : sax.error());
  return root;
}

// Names a value for failure texts, such as 'string "abc"' or 'integer `7`'. Strings and floats are
// shown as JSON text, containers only by kind.
std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

static Error invalid_type(const Json& v, const char* expected) {
  return fail("invalid type: " + describe_json_value(v) + ", expected " + expected);
}

Result<std::string> read_text(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<bool> read_flag(const Json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

// Accepts 0 to 4294967295 however the number is stored. 4294967296 or -1 fails with its value in
// the text, and a float such as 1.0 fails as a type error.
Result<std::uint32_t> read_count(const Json& v) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > UINT32_MAX) return fail("invalid value: integer `" + std::to_string(n) + "`, expected u32");
    return static_cast<std::uint32_t>(n);
  }
  if (v.is_number_integer()) {
    // Parsed text gives signed numbers only for a minus sign ("-0" is no negative count);
    // values built in memory from signed integers are signed whatever their sign.
    const auto n = v.get<std::int64_t>();
    if (n >= 0 && n <= std::int64_t{UINT32_MAX}) return static_cast<std::uint32_t>(n);
    return fail("invalid value: integer `" + std::to_string(n) + "`, expected u32");
  }
  return invalid_type(v, "u32");
}

Status expect_record(const Json& v, const char* record) {
  if (!v.is_object()) return invalid_type(v, record);
  return ok();
}

// The pointer is into `object` and is usable only while that object is unchanged.
Result<const Json*> required_field(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return fail(std::string("missing field `") + key + "`");
  return &*it;
}

Result<std::string> read_required_text(const Json& object, const char* key) {
  auto field = required_field(object, key);
  if (!field) return fail(field.error());
  return read_text(**field);
}

// Fills the outputs in order and stops at the first missing or non-string field; outputs before it
// have already been overwritten.
Status read_required_texts(const Json& object, std::initializer_list<std::pair<const char*, std::string*>> fields) {
  for (auto [key, out] : fields) {
    auto value = read_required_text(object, key);
    if (!value) return fail(value.error());
    *out = std::move(value).value();
  }
  return ok();
}

// On a mismatch p_ stays just past the whitespace, so several words can be tried in turn, as
// boolean does.
bool JsonCursor::word(std::string_view w) {
  skip_space();
  if (static_cast<std::size_t>(end_ - p_) < w.size() || std::string_view(p_, w.size()) != w) return false;
  p_ += w.size();
  return true;
}

bool JsonCursor::null() { return word("null"); }

bool JsonCursor::boolean(bool& out) {
  if (word("true")) out = true;
  else if (word("false")) out = false;
  else return false;
  return true;
}

// The loop stops after 11 digits, which is enough to exceed UINT32_MAX without overflowing n; a
// 12th digit is refused below. For example, "4294967295" is accepted, "4294967296" fails on n,
// "007" fails on the leading zero, "-0" gives 0 and "1.5" fails at the '.'.
bool JsonCursor::count(std::uint32_t& out) {
  skip_space();
  const bool minus = p_ != end_ && *p_ == '-';
  if (minus) ++p_;
  const char* digits = p_;
  std::uint64_t n = 0;
  while (p_ != end_ && *p_ >= '0' && *p_ <= '9' && p_ - digits < 11) n = n * 10 + static_cast<unsigned>(*p_++ - '0');
  const std::size_t length = static_cast<std::size_t>(p_ - digits);
  // A leading zero, a fraction, an exponent, a sign on a number that is not zero and a
  // value beyond 32 bits are all refused or read otherwise by the document readers.
  if (length == 0 || (length > 1 && *digits == '0') || n > UINT32_MAX || (minus && n != 0)) return false;
  if (p_ != end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
  out = static_cast<std::uint32_t>(n);
  return true;
}

// Fails on a raw control byte, a bad escape, a missing closing quote or invalid UTF-8. The closing
// quote is consumed only on success.
bool JsonCursor::string(std::string& out) {
  if (!next('"')) return false;
  out.clear();
  const char* start = p_;
  const char* plain = p_;  // bytes from here on are taken as they are
  std::uint64_t bytes = 0;  // all bytes seen, or'ed: only a string with a high bit set needs the UTF-8 check
  for (;;) {
    while (end_ - p_ >= 8 && !has_json_special_byte(p_)) {
      std::uint64_t word;
      std::memcpy(&word, p_, 8);
      bytes |= word;
      p_ += 8;
    }
    if (p_ == end_) return false;
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c != '\\') {
      bytes |= c;
      ++p_;
      continue;
    }
    out.append(plain, p_);
    ++p_;
    if (!escape(out)) return false;
    plain = p_;
  }
  out.append(plain, p_);
  // Escapes are ASCII, so the bytes as written are UTF-8 exactly when the string is.
  if ((bytes & 0x8080808080808080u) && !is_valid_utf8(std::string_view(start, static_cast<std::size_t>(p_ - start))))
    return false;
  ++p_;
  return true;
}

namespace {

// Four hex digits, or -1.
int hex4(const char* p) {
  // The caller has checked that four bytes are there. "00e9" gives 0xE9, and any byte that is not
  // a hex digit gives -1.
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= c - '0';
    else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
    else return -1;
  }
  return v;
}

// Callers pass at most 0x10FFFF and never a lone surrogate. U+00E9 gives 0xC0|3 = 0xC3, then
// 0x80|0x29 = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  auto byte = [&out](std::uint32_t b) { out += static_cast<char>(b); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0 | cp >> 6), byte(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    byte(0xE0 | cp >> 12), byte(0x80 | (cp >> 6 & 0x3F)), byte(0x80 | (cp & 0x3F));
  } else {
    byte(0xF0 | cp >> 18), byte(0x80 | (cp >> 12 & 0x3F)), byte(0x80 | (cp >> 6 & 0x3F)), byte(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// After the backslash.
bool JsonCursor::escape(std::string& out) {
  if (p_ == end_) return false;
  switch (*p_++) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return false;
  }
  if (end_ - p_ < 4) return false;
  const int first = hex4(p_);
  p_ += 4;
  if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
  if (first < 0xD800 || first > 0xDBFF) {
    append_utf8(out, static_cast<std::uint32_t>(first));
    return true;
  }
  // A high surrogate must be followed by the escape of a low one.
  if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
  const int second = hex4(p_ + 2);
  p_ += 6;
  // A -1 from a bad digit is below 0xDC00, so it fails here too.
  if (second < 0xDC00 || second > 0xDFFF) return false;
  append_utf8(out, 0x10000 + ((static_cast<std::uint32_t>(first) - 0xD800) << 10) +
                       (static_cast<std::uint32_t>(second) - 0xDC00));
  return true;
}

// Reads a key and its colon. On the fast path the view points into the input; otherwise it points
// into key_, which the next call overwrites.
bool JsonCursor::key(std::string_view& out) {
  skip_space();
  // A key without escapes is viewed where it stands.
  if (p_ != end_ && *p_ == '"') {
    const char* start = p_ + 1;
    const char* q = start;
    // A non-ASCII byte, a control byte or an escape leaves the fast path with p_ unmoved, so
    // string() rereads the key from its quote.
    while (q != end_ && static_cast<unsigned char>(*q) >= 0x20 && static_cast<unsigned char>(*q) < 0x80 && *q != '"' &&
           *q != '\\')
      ++q;
    if (q != end_ && *q == '"') {
      out = std::string_view(start, static_cast<std::size_t>(q - start));
      p_ = q + 1;
      return next(':');
    }
  }
  if (!string(key_)) return false;
  out = key_;
  return next(':');
}

// Checks one value and passes over it without keeping it. A number must be an integer of 1 to 18
// digits without a leading zero, so it always fits a signed 64-bit integer.
bool JsonCursor::skip_value(int depth) {
  if (depth >= kMaxDepth) return false;
  skip_space();
  if (p_ == end_) return false;
  switch (*p_) {
    case '"': return string(scratch_);
    case 't': return word("true");
    case 'f': return word("false");
    case 'n': return word("null");
    case '[':
      ++p_;
      if (next(']')) return true;
      do {
        if (!skip_value(depth + 1)) return false;
      } while (next(','));
      return next(']');
    case '{': {
      ++p_;
      if (next('}')) return true;
      // Copies, because the view from key may point into key_, which the next key replaces.
      std::vector<std::string> keys;
      do {
        std::string_view k;
        if (!key(k) || std::find(keys.begin(), keys.end(), k) != keys.end()) return false;
        keys.emplace_back(k);
        if (!skip_value(depth + 1)) return false;
      } while (next(','));
      return next('}');
    }
    default: {
      const bool minus = *p_ == '-';
      if (minus) ++p_;
      const char* digits = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      const auto length = p_ - digits;
      if (length == 0 || length > 18 || (length > 1 && *digits == '0')) return false;
      return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
    }
  }
}

Result<std::string> dump_json(const Json& value, int indent) {
  try {
    return value.dump(indent, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace lomira
