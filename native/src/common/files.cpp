#include "common/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/utf8.h"

namespace lomira {

std::string sys_error(int errnum) { return std::strerror(errnum); }

Error fail_errno(int errnum) { return fail(sys_error(errnum), errnum); }

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Status UniqueFd::close() {
  if (fd_ < 0) return ok();
  if (::close(std::exchange(fd_, -1)) != 0) return fail_errno(errno);
  return ok();
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

Result<std::string> read_to_end(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t length) {
  std::string out(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    ssize_t n = ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

Result<UniqueFd> open_regular(const std::filesystem::path& path, int flags, Links links, mode_t mode) {
  const int nofollow = links == Links::refuse ? O_NOFOLLOW : 0;
  UniqueFd fd(::open(path.c_str(), flags | nofollow | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd.valid()) {
    const int err = errno;
    // A FIFO without a reader (ENXIO) or a link refused by O_NOFOLLOW (ELOOP) is not a
    // regular file; say so rather than give the system's puzzling text.
    struct stat st;
    if ((err == ENXIO || err == ELOOP) && ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode))
      return fail(kNotARegularFile);
    return fail_errno(err);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail_errno(errno);
  const bool reading = (flags & O_ACCMODE) == O_RDONLY;
  if (!S_ISREG(st.st_mode) && !(reading && S_ISDIR(st.st_mode))) return fail(kNotARegularFile);
  // Regular files never block; the flag only had to keep open() itself from waiting.
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return fail_errno(errno);
  return fd;
}

Error file_error(std::string_view name, FileStep step, const Error& cause, const FileVerbs& verbs) {
  const std::string_view verb = step == FileStep::open ? verbs.open : step == FileStep::read ? verbs.read : verbs.write;
  std::string text;
  text.reserve(verb.size() + name.size() + 2 + cause.text.size());
  text.append(verb).append(name).append(": ").append(cause.text);
  return fail(std::move(text), cause.errnum);
}

Result<std::string, FileError> read_whole_file(const std::filesystem::path& path, Links links) {
  auto fd = open_regular(path, O_RDONLY, links, 0);
  if (!fd) return FileError{FileStep::open, std::move(fd).failure()};
  auto out = read_to_end(fd->get());
  if (!out) return FileError{FileStep::read, std::move(out).failure()};
  return std::move(out).value();
}

Result<std::string, FileError> read_text_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  if (text && !is_valid_utf8(*text)) return FileError{FileStep::read, fail("stream did not contain valid UTF-8")};
  return text;
}

Status sync_directory(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return fail_errno(errno);
  // Some file systems can't sync a directory at all; there is nothing more to do there.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return fail_errno(errno);
  return ok();
}

namespace {

constexpr std::string_view kTempSuffix = ".lomira-tmp";

std::optional<pid_t> parse_pid(std::string_view digits) {
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The writing process of one of the app's temporary files, from its name: "{pid}-{n}" just
// before ".lomira-tmp" in a hidden name, or after "commands.json.tmp-" in the older form.
std::optional<pid_t> temp_file_writer(std::string_view name) {
  std::string_view stamp;
  if (name.starts_with('.') && name.ends_with(kTempSuffix)) {
    name.remove_suffix(kTempSuffix.size());
    const auto dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos) return std::nullopt;
    stamp = name.substr(dot + 1);
  } else if (constexpr std::string_view legacy = "commands.json.tmp-"; name.starts_with(legacy)) {
    stamp = name.substr(legacy.size());
  } else {
    return std::nullopt;
  }
  const auto dash = stamp.find('-');
  if (dash == std::string_view::npos || !all_digits(stamp.substr(dash + 1))) return std::nullopt;
  return parse_pid(stamp.substr(0, dash));
}

// Called at start, before this process writes anything: a file that names this process
// was left by an earlier one that had the same id.
bool writer_is_running(pid_t pid) {
  if (pid == ::getpid()) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

std::filesystem::path temp_file_path(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  std::string name = "." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++) + std::string(kTempSuffix);
  return target.parent_path() / name;
}

std::size_t remove_stale_temp_files(const std::filesystem::path& dir) {
  std::size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto writer = temp_file_writer(name);
    if (!writer || writer_is_running(*writer)) continue;
    // Only plain files: a link or folder of that name is not one of ours.
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

FileStatus replace_file(const std::filesystem::path& path, std::string_view data, Replace how) {
  // The rename replaces what the path names: a symbolic link's target, not the link.
  std::filesystem::path target = path;
  std::error_code ec;
  if (how == Replace::existing && std::filesystem::is_symlink(path, ec)) {
    if (auto resolved = std::filesystem::canonical(path, ec); !ec) target = std::move(resolved);
  }

  // An existing file must be one this process may write, and the new one keeps its mode.
  mode_t mode = 0666;
  bool keep_mode = false;
  if (how == Replace::existing) {
    auto existing = open_regular(target, O_WRONLY, Links::refuse, 0);
    if (existing) {
      struct stat st;
      if (::fstat(existing->get(), &st) != 0) return FileError{FileStep::open, fail_errno(errno)};
      mode = st.st_mode & 07777;
      keep_mode = true;
    } else if (existing.failure().errnum != ENOENT) {
      return FileError{FileStep::open, std::move(existing).failure()};
    }
  }

  const std::filesystem::path temp = temp_file_path(target);
  // Created with the final mode (narrowed by the umask, never wider), then set exactly.
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd.valid()) return FileError{FileStep::open, fail_errno(errno)};
  Status written = ok();
  if (keep_mode && ::fchmod(fd.get(), mode) != 0) written = fail_errno(errno);
  if (written) written = write_all(fd.get(), data);
  if (written && ::fsync(fd.get()) != 0) written = fail_errno(errno);
  if (written) written = fd.close();
  if (written) {
    if (how == Replace::existing) {
      if (::rename(temp.c_str(), target.c_str()) != 0) written = fail_errno(errno);
    } else {
      // link() never replaces: of processes racing to create the file, exactly one wins.
      if (::link(temp.c_str(), target.c_str()) != 0) written = fail_errno(errno);
      ::unlink(temp.c_str());
    }
  }
  if (!written) {
    ::unlink(temp.c_str());
    return FileError{FileStep::write, std::move(written).failure()};
  }
  if (auto synced = sync_directory(target.parent_path()); !synced)
    return FileError{FileStep::write, std::move(synced).failure()};
  return Unit{};
}

}  // namespace lomira
