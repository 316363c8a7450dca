#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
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

// Whether opening a path may follow a symbolic link at its last component.
enum class Links { follow, refuse };

// The text a file that is not a regular one (a FIFO, device, socket, or a refused link) is
// refused with.
inline constexpr const char* kNotARegularFile = "not a regular file";

// Opens a regular file without ever waiting: a FIFO or device is refused instead of
// blocking the caller, and with Links::refuse so is a symbolic link. `flags` are open(2)'s
// (O_CLOEXEC is added); `mode` applies when O_CREAT creates the file. A directory opened for
// reading is let through, so that reading it fails as a directory does. The error is the
// system's description or kNotARegularFile; `errnum`, when given, receives the errno (0 for
// kNotARegularFile).
Result<UniqueFd> open_regular(const std::filesystem::path& path, int flags, Links links, mode_t mode = 0666,
                              int* errnum = nullptr);

// Reads a whole regular file (see open_regular). The error says which step failed:
// `failed_open`, and `errnum` (0 for kNotARegularFile); the result's error is its text.
struct ReadFileError {
  bool failed_open;
  int errnum;
};
Result<std::string> read_whole_file(const std::filesystem::path& path, ReadFileError* error,
                                    Links links = Links::follow);
// Reads an open file from where it stands to its end. The error is the failed read's
// system error text; its errno goes to `errnum` when given.
Result<std::string> read_to_end(int fd, int* errnum = nullptr);
// Reads up to `length` bytes from `offset` on, fewer when the file ends first, without
// reading what lies before.
Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t length);

// Flushes a directory's entries (a rename or a new name in it) to the storage device; 0 or errno.
int sync_directory(const std::filesystem::path& dir);

// Why replace_file failed: the step, and the system's description (or kNotARegularFile).
struct WriteFailure {
  bool failed_open;  // the file refused writing, or the temporary file could not be created
  int errnum;        // 0 for kNotARegularFile
  std::string text;
};

// How replace_file puts the new file in place.
enum class Replace {
  existing,  // over whatever is there
  only_new,  // only where nothing is: otherwise fails with EEXIST and changes nothing
};

// Writes a file whole so that readers, and a crash at any moment, see either the old
// content or the new one: a temporary file beside it (see temp_file_path) is created with
// its final mode, written, flushed to disk and renamed into place, and the folder is
// flushed. A symbolic link stays a link to the new content; an existing file keeps its
// permissions and must be a regular file open for writing, as writing it in place would
// need. On failure only the temporary file is removed.
std::optional<WriteFailure> replace_file(const std::filesystem::path& path, std::string_view data,
                                         Replace how = Replace::existing);

// A name for a temporary file beside `target` that names the writing process, so that one
// left by a process that has gone can be recognised: ".{name}.{pid}-{n}.lomira-tmp".
std::filesystem::path temp_file_path(const std::filesystem::path& target);

// Removes from `dir` the temporary files of temp_file_path (and the task file's older
// "commands.json.tmp-{pid}-{n}") whose writing process is no longer running. Returns the
// number removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir);

bool is_valid_utf8(std::string_view text);

}  // namespace lomira
