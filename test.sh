#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds with warnings as
# errors, runs clang-tidy over the sources, and runs every test: the
# optimised build (unit, codec and real-window tests); the build with the
# plain platform layer (its codec and file tests); the unit and codec tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer; and the unit
# and codec tests under ThreadSanitizer.
# After each test run it says how many tests were skipped, and why.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=$(nproc)
scripts/check-format.sh

# Runs one preset's tests, then lists the skipped ones whatever the outcome;
# the status is ctest's.
run_tests() {
  local results="$PWD/build/$1/test-results.xml" status=0
  rm -f "$results"
  ctest --preset "$1" -j "$jobs" --output-junit "$results" || status=$?
  scripts/skipped-tests.py "$results"
  return "$status"
}

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
cmake --preset portable >/dev/null
cmake --build --preset portable -j "$jobs"
scripts/clang-tidy.sh
run_tests default
run_tests portable

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
run_tests sanitize

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
run_tests tsan
