#pragma once

#include <cstdio>
#include <exception>

namespace lomira {

// Runs the body of a thread. What it throws is reported on standard error and goes no
// further: an exception leaving a thread's function ends the whole process.
template <class F>
void run_thread_body(const char* what, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[错误] %s: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "[错误] %s: unknown error\n", what);
  }
}

}  // namespace lomira
