#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lomira {

// Cuts a byte stream into lines. A line ends at a line feed; the line feed, and a carriage
// return just before it, are not part of it. A line longer than 64 KiB is given out in
// pieces of that size, each as a line of its own, cut between characters.
class LineSplitter {
 public:
  // Adds bytes and returns the lines they complete, each followed by one line feed,
  // leaving out lines that are not valid UTF-8.
  std::string feed(std::string_view bytes);
  // The last line if the stream did not end with a line feed, in the same form.
  std::string finish();
  // Bytes held back while waiting for the end of a line.
  std::size_t buffered() const { return pending_.size(); }

 private:
  // Moves pieces of a pending line that has grown too long into `out`.
  void cut_long_line(std::string& out);

  std::string pending_;
};

}  // namespace lomira
