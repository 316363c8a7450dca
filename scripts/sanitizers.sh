#!/usr/bin/env bash
# Builds the native tests with AddressSanitizer + UndefinedBehaviorSanitizer (desktop shell
# included) into build-asan/ and with ThreadSanitizer into build-tsan/, warnings as errors,
# and runs them through CTest. Called by scripts/test.sh after the ordinary build and tests;
# build/ is not touched. A report in a test, or in a program it starts, fails that test.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$(nproc)"
common=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOMIRA_WERROR=ON -DLOMIRA_BUILD_BENCH=OFF ${LOMIRA_CMAKE_ARGS:-})

cmake -S . -B build-asan "${common[@]}" -DLOMIRA_SANITIZE=address,undefined -DLOMIRA_BUILD_SHELL=ON
cmake --build build-asan -j"$jobs"
(
  cd build-asan
  export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  ctest --output-on-failure -j"$jobs"
)

cmake -S . -B build-tsan "${common[@]}" -DLOMIRA_SANITIZE=thread -DLOMIRA_BUILD_SHELL=OFF
cmake --build build-tsan -j"$jobs"
(
  cd build-tsan
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
  ctest --output-on-failure -j"$jobs"
)
