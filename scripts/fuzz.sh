#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ and runs each over its seed corpus
# (fuzz/corpus/NAME). Called by scripts/test.sh with a fixed number of executions.
#
#   scripts/fuzz.sh                          every target, FUZZ_RUNS (default 100000) executions each
#   scripts/fuzz.sh -max_total_time=600      every target for ten minutes (any libFuzzer options)
#   FUZZ_TARGETS="tasks semver" scripts/fuzz.sh -max_total_time=3600 -jobs=2
#
# New inputs found on the way go to build-fuzz/found/NAME, never into the committed seeds;
# a failing input is written to build-fuzz/crash-* and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(${FUZZ_TARGETS:-strict_json tasks user_info update_reply minisign semver utf8_lines})
options=("$@")
((${#options[@]})) || options=(-runs="${FUZZ_RUNS:-100000}")

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOMIRA_WERROR=ON \
  -DLOMIRA_SANITIZE=address,undefined,fuzzer-no-link -DLOMIRA_BUILD_FUZZ=ON \
  -DLOMIRA_BUILD_SHELL=OFF -DLOMIRA_BUILD_TESTS=OFF -DLOMIRA_BUILD_BENCH=OFF ${LOMIRA_CMAKE_ARGS:-}
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for name in "${targets[@]}"; do
  found="build-fuzz/found/$name"
  log="build-fuzz/fuzz_$name.log"
  mkdir -p "$found"
  started=$SECONDS
  if ! build-fuzz/fuzz/"fuzz_$name" "${options[@]}" -artifact_prefix=build-fuzz/ -print_final_stats=1 \
      "$found" "fuzz/corpus/$name" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$name failed (whole output in $log)"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz_$name: $runs executions in $((SECONDS - started)) s, clean"
done
