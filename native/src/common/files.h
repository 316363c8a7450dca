#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lomira {

// The system's description of an errno value.
std::string sys_error(int errnum);
// A failure whose text is the system's description of `errnum`.
Error fail_errno(int errnum);

// An open file descriptor, closed when it goes out of scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports the error close() gave: for a file whose writes must have reached it.
  Status close();
  // Closes now, if open, whatever close() says.
  void reset();

 private:
  int fd_ = -1;
};

// Writes all of `data`; the failure carries the errno of the failed write.
Status write_all(int fd, std::string_view data);

// Whether opening a path may follow a symbolic link at its last component.
enum class Links { follow, refuse };

// The text a file that is not a regular one (a FIFO, device, socket, or a refused link) is
// refused with.
inline constexpr const char* kNotARegularFile = "not a regular file";

// Opens a regular file without ever waiting: a FIFO or device is refused instead of
// blocking the caller, and with Links::refuse so is a symbolic link. `flags` are open(2)'s
// (O_CLOEXEC is added); `mode` applies when O_CREAT creates the file. A directory opened for
// reading is let through, so that reading it fails as a directory does. The failure is the
// system's, or kNotARegularFile with errnum 0.
Result<UniqueFd> open_regular(const std::filesystem::path& path, int flags, Links links, mode_t mode = 0666);

// Reads an open file from where it stands to its end; the failure is the failed read's.
Result<std::string> read_to_end(int fd);
// Reads up to `length` bytes from `offset` on, fewer when the file ends first, without
// reading what lies before.
Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t length);

// Flushes a directory's entries (a rename or a new name in it) to the storage device.
Status sync_directory(const std::filesystem::path& dir);

// The step at which reading or writing a whole file failed: the user is told which.
enum class FileStep { open, read, write };
struct FileError {
  FileStep step;
  Error cause;  // the system's failure, or kNotARegularFile with errnum 0
};
using FileStatus = Result<Unit, FileError>;

// The words a failed step on a file is told with: the verb before the file's name.
struct FileVerbs {
  std::string_view open, read, write;
};
inline constexpr FileVerbs kFailedTo{"Failed to open ", "Failed to read ", "Failed to write to "};

// The failure the user is shown for a step on a file called `name` (as the user knows it:
// "commands.json", "log file"): "Failed to open {name}: {cause}", "Failed to read …" or
// "Failed to write to …" (or `verbs`), keeping the cause's errno.
Error file_error(std::string_view name, FileStep step, const Error& cause, const FileVerbs& verbs = kFailedTo);
inline Error file_error(std::string_view name, const FileError& failure, const FileVerbs& verbs = kFailedTo) {
  return file_error(name, failure.step, failure.cause, verbs);
}

// Reads a whole regular file (see open_regular).
Result<std::string, FileError> read_whole_file(const std::filesystem::path& path, Links links = Links::follow);
// Reads a whole file of text, which must be UTF-8: other bytes fail the read step.
Result<std::string, FileError> read_text_file(const std::filesystem::path& path);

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
// need. On failure only the temporary file is removed. The open step fails when the file
// refuses writing or the temporary file cannot be created; every later failure is the
// write step's.
FileStatus replace_file(const std::filesystem::path& path, std::string_view data, Replace how = Replace::existing);

// A name for a temporary file beside `target` that names the writing process, so that one
// left by a process that has gone can be recognised: ".{name}.{pid}-{n}.lomira-tmp".
std::filesystem::path temp_file_path(const std::filesystem::path& target);

// Removes from `dir` the temporary files of temp_file_path (and the task file's older
// "commands.json.tmp-{pid}-{n}") whose writing process is no longer running. Returns the
// number removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir);

}  // namespace lomira
