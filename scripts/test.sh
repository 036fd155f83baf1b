#!/usr/bin/env bash
# Set-up, build, and every test: the Release suite, then the same suite built
# with AddressSanitizer and UndefinedBehaviorSanitizer, clang-tidy over the
# changed files, the Debian package,
# one conversion under valgrind, short runs of the conversion fuzzer and the
# picture fuzzer, the Windows build's suites and conversions under wine, and
# the web page's tests.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

# Each stage's start and seconds in the log, and all of them with the total
# before the closing line (or when a stage stops the script): where CI's
# minutes go on a machine of few cores.
ci_start=$(date +%s)
stage_name=
stage_start=
stage_times=()
stage() {  # stage [TITLE]: ends the stage under way, then starts TITLE
  local now
  now=$(date +%s)
  if [[ -n "$stage_name" ]]; then
    echo "time: $stage_name, $((now - stage_start)) s"
    stage_times+=("$(printf '%5d s  %s' $((now - stage_start)) "$stage_name")")
  fi
  stage_name=${1:-}
  stage_start=$now
  if [[ -n "$stage_name" ]]; then
    echo "== $stage_name (started $(date +%H:%M:%S))"
  fi
}
times_shown=0
show_times() {
  stage
  [[ $times_shown -eq 1 ]] && return
  times_shown=1
  local total=$(($(date +%s) - ci_start))
  echo "== time of each stage, on $jobs cores"
  printf '%s\n' "${stage_times[@]}"
  printf '%5d s  total (%d min %d s)\n' "$total" $((total / 60)) $((total % 60))
}

stage "setup: the packages of packages.txt"
"$here/scripts/setup.sh" --tests
logs=$(mktemp -d)
trap 'show_times; rm -rf "$logs"' EXIT

cd "$here"
# A failing suite does not stop the script: the closing line counts it.
stage "Release build"
"$here/scripts/build.sh" --preset release
stage "Release tests"
ctest --preset release --parallel "$jobs" --output-junit "$logs/release.xml" || true

stage "AddressSanitizer + UndefinedBehaviorSanitizer build"
"$here/scripts/build.sh" --preset sanitize
stage "AddressSanitizer + UndefinedBehaviorSanitizer tests"
ctest --preset sanitize --parallel "$jobs" --output-junit "$logs/sanitize.xml" || true

stage "clang-tidy: the C++ files changed since main (or by the last commit)"
"$here/scripts/tidy-check.sh" "$here/build" | tee "$logs/tidy.txt" || true

stage "Debian package: built, installed, run, removed"
"$here/scripts/package-check.sh" "$here/build"

stage "valgrind memcheck of one conversion"
"$here/scripts/valgrind-check.sh" "$here/build"
# The two fuzzers' build and runs, as one stage.
stage "fuzzers"

echo "== conversion fuzzers: the regression corpus, then a fixed seed"
"$here/scripts/fuzz-check.sh" conversion quick

echo "== picture fuzzer: the regression corpus, then a fixed seed"
"$here/scripts/fuzz-check.sh" picture

echo "== screen image fuzzer (what orvan preview reads): the regression corpus, then a fixed seed"
"$here/scripts/fuzz-check.sh" screen

stage "Windows build: cross-built, tested under wine"
ORVAN_LINUX_BUILD="$here/build" "$here/scripts/test-windows.sh" "$here/build-windows" | tee "$logs/windows.txt"

stage "web page: the WebAssembly core under node, the page in headless Chromium"
"$here/scripts/test-web.sh" "$here/build" | tee "$logs/web.txt" || true

# One closing line for all suites: passed and failed tests from the JUnit
# reports ctest wrote (the attributes of each file's <testsuite> element),
# the Windows stage's own count and node's test runner's for the web page.
passed=0
failed=0
skipped=0
for report in "$logs/release.xml" "$logs/sanitize.xml"; do
  suite=$(tr '\n\t' '  ' <"$report" 2>/dev/null | grep -o -m 1 '<testsuite [^>]*>' || true)
  count() { sed -n -E "s/.* $1=\"([0-9]+)\".*/\1/p" <<<"$suite"; }
  total=$(count tests)
  bad=$(count failures)
  skip_run=$(count skipped)
  skip_off=$(count disabled)
  skip=$(( ${skip_run:-0} + ${skip_off:-0} ))
  if [[ -z "$total" || -z "$bad" ]]; then
    echo "test: no test report in $report" >&2
    failed=$((failed + 1))
    continue
  fi
  passed=$((passed + total - bad - skip))
  failed=$((failed + bad))
  skipped=$((skipped + skip))
done
line=$(grep -E '^windows: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$logs/windows.txt" | tail -n 1)
read -r win_passed win_failed win_skipped < <(sed -E 's/windows: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped/\1 \2 \3/' <<<"$line")
passed=$((passed + win_passed))
failed=$((failed + win_failed))
skipped=$((skipped + win_skipped))
web_count() { grep -E "^# $1 [0-9]+$" "$logs/web.txt" | tail -n 1 | sed -E 's/.* //'; }
if [[ -n "$(web_count pass)" && -n "$(web_count fail)" ]]; then
  passed=$((passed + $(web_count pass)))
  failed=$((failed + $(web_count fail)))
  skipped=$((skipped + $(web_count skipped || true) + 0))
else
  echo "test: no test report from the web page's stage" >&2
  failed=$((failed + 1))
fi
# A finding of clang-tidy fails the run as a failed test does.
if ! grep -qE '^tidy-check: (clean|no C\+\+ file to check)$' "$logs/tidy.txt"; then
  echo "test: clang-tidy's findings above (scripts/tidy-check.sh)" >&2
  failed=$((failed + 1))
fi
show_times
echo "tests: $passed passed, $failed failed, $skipped skipped"
[[ $failed -eq 0 ]]
