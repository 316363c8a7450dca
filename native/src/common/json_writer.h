#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace lomira {

// Writes JSON text straight into a string, in the layout of dump_json (compact for an
// indent < 0; else nested containers open on their key's line, empty ones are "[]" and
// "{}"), without building a document first: the task file is rewritten on every change and
// the list is read whole by the page, and this keeps both cheap.
class JsonWriter {
 public:
  explicit JsonWriter(int indent) : compact_(indent < 0), indent_(compact_ ? 0 : static_cast<std::size_t>(indent)) {}

  // Room for `bytes` of output, so that a large document is not copied as it grows.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // Keys are the program's own field names, plain ASCII written as they are.
  void key(std::string_view name);
  // A key that comes from outside (an environment variable's name), escaped as any text.
  void text_key(std::string_view name);
  void text(std::string_view value);
  void number(std::uint64_t value);
  void flag(bool value);

  // The text, or the first problem: a string that is not valid UTF-8.
  Result<std::string> finish() &&;

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void new_line();
  void append_string(std::string_view value);

  bool compact_;
  std::size_t indent_;
  std::string out_;
  std::vector<bool> empty_;  // per open container: nothing written into it yet
  bool after_key_ = false;
  std::string error_;
};

}  // namespace lomira
