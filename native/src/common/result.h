#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace lomira {

// A failure is a value: the exact text the user (or the page) is shown, and the system
// error behind it when there is one, for callers that act on the cause (a missing file, a
// name already taken) rather than show it.
struct Error {
  std::string text;
  int errnum = 0;  // an errno value; 0 when no system call failed
};

inline Error fail(std::string text, int errnum = 0) { return Error{std::move(text), errnum}; }

// Either a value or a failure; the result type of every domain operation. `E` is Error
// unless the caller needs more than the text and its cause (see FileError).
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E failure) : v_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const E& failure() const& { return std::get<1>(v_); }
  E&& failure() && { return std::get<1>(std::move(v_)); }
  // The failure's text.
  const std::string& error() const
    requires std::is_same_v<E, Error>
  {
    return failure().text;
  }

 private:
  std::variant<T, E> v_;
};

// Success that carries nothing.
struct Unit {};
using Status = Result<Unit>;
inline Status ok() { return Unit{}; }

}  // namespace lomira

// Early return of a failure, for the step-after-step code where each step may fail and the
// caller passes the failure on unchanged (a caller that adds words to it spells that out).
//
//   LOMIRA_TRY(auto fd, open_regular(path, O_RDONLY, Links::follow));  // declares fd, a UniqueFd
//   LOMIRA_TRY(task, parse_task(json));                                // assigns an existing variable
//   LOMIRA_TRY_STATUS(write_all(fd.get(), text));
//
// The enclosing function returns a Result whose failure type matches the step's. LOMIRA_TRY
// is several statements: under an `if` it needs braces.
#define LOMIRA_TRY(lhs, ...) LOMIRA_TRY_IMPL_(LOMIRA_TRY_NAME_(__LINE__), lhs, __VA_ARGS__)
#define LOMIRA_TRY_STATUS(...)                                       \
  do {                                                               \
    if (auto lomira_try_status_ = (__VA_ARGS__); !lomira_try_status_) \
      return std::move(lomira_try_status_).failure();                \
  } while (false)

#define LOMIRA_TRY_IMPL_(tmp, lhs, ...)             \
  auto tmp = (__VA_ARGS__);                         \
  if (!tmp) return std::move(tmp).failure();        \
  lhs = std::move(tmp).value()
#define LOMIRA_TRY_NAME_(line) LOMIRA_TRY_JOIN_(lomira_try_, line)
#define LOMIRA_TRY_JOIN_(a, b) a##b
