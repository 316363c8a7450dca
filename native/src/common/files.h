#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lomira {

// The system's description of an errno value.
std::string sys_error(int errnum);

// An open file descriptor, closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports the error close() gave, 0 for none.
  int close();

 private:
  int fd_ = -1;
};

// Writes all of `data`; returns 0 or the errno of the failed write.
int write_all(int fd, std::string_view data);

// Reads a whole file. The error is the errno of the failing step: `failed_open` tells which.
struct ReadFileError {
  bool failed_open;
  int errnum;
};
Result<std::string> read_whole_file(const std::filesystem::path& path, ReadFileError* error);
// Reads an open file from where it stands to its end. The error is the failed read's
// system error text; its errno goes to `errnum` when given.
Result<std::string> read_to_end(int fd, int* errnum = nullptr);
// Reads up to `length` bytes from `offset` on, fewer when the file ends first, without
// reading what lies before.
Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t length);

bool is_valid_utf8(std::string_view text);

}  // namespace lomira
