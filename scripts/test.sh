#!/usr/bin/env bash
# Set-up, build, and every test: the Release suite, then the same suite built
# with AddressSanitizer and UndefinedBehaviorSanitizer, one conversion under
# valgrind and a short run of the conversion fuzzer.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
"$here/scripts/setup.sh"

echo "== Release build and tests"
"$here/scripts/build.sh" "$here/build"
ctest --test-dir "$here/build" --output-on-failure --parallel "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
"$here/scripts/build.sh" "$here/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVAN_SANITIZE=ON -DORVAN_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$here/build-sanitize" --output-on-failure --parallel "$jobs"

echo "== valgrind memcheck of one conversion"
"$here/scripts/valgrind-check.sh" "$here/build"

echo "== conversion fuzzer, ${ORVAN_FUZZ_SECONDS:-60}s smoke run"
"$here/scripts/fuzz.sh" "${ORVAN_FUZZ_SECONDS:-60}"
