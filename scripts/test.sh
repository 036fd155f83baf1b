#!/usr/bin/env bash
# Set-up, build, and every test: the Release suite, then the same suite built
# with AddressSanitizer and UndefinedBehaviorSanitizer, one conversion under
# valgrind, short runs of the conversion fuzzer and the picture fuzzer, and
# the Windows build's suites and conversions under wine.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
"$here/scripts/setup.sh"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

echo "== Release build and tests"
"$here/scripts/build.sh" "$here/build"
ctest --test-dir "$here/build" --output-on-failure --parallel "$jobs" | tee "$logs/release.txt"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
"$here/scripts/build.sh" "$here/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVAN_SANITIZE=ON -DORVAN_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$here/build-sanitize" --output-on-failure --parallel "$jobs" | tee "$logs/sanitize.txt"

echo "== valgrind memcheck of one conversion"
"$here/scripts/valgrind-check.sh" "$here/build"

echo "== conversion fuzzer, ${ORVAN_FUZZ_SECONDS:-60}s smoke run"
"$here/scripts/fuzz.sh" "${ORVAN_FUZZ_SECONDS:-60}"

echo "== picture fuzzer, ${ORVAN_PICTURE_FUZZ_SECONDS:-45}s smoke run"
ORVAN_FUZZ_TARGET=picture "$here/scripts/fuzz.sh" "${ORVAN_PICTURE_FUZZ_SECONDS:-45}"

echo "== Windows build: cross-built, tested under wine"
ORVAN_LINUX_BUILD="$here/build" "$here/scripts/test-windows.sh" "$here/build-windows" | tee "$logs/windows.txt"

# One closing line for all suites: passed and failed tests, as ctest counted
# them, and as the Windows stage counted its own.
passed=0
failed=0
skipped=0
for log in "$logs/release.txt" "$logs/sanitize.txt"; do
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  skip=$(grep -c -E '\*\*\*Skipped' "$log" || true)
  passed=$((passed + total - bad - skip))
  failed=$((failed + bad))
  skipped=$((skipped + skip))
done
line=$(grep -E '^windows: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$logs/windows.txt" | tail -n 1)
read -r win_passed win_failed win_skipped < <(sed -E 's/windows: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped/\1 \2 \3/' <<<"$line")
passed=$((passed + win_passed))
failed=$((failed + win_failed))
skipped=$((skipped + win_skipped))
echo "tests: $passed passed, $failed failed, $skipped skipped"
