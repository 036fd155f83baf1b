#!/usr/bin/env bash
# Builds the conversion fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it: scripts/fuzz.sh [SECONDS [LIBFUZZER ARGS...]]
# SECONDS defaults to 60. New inputs go to build-fuzz/corpus, which later runs
# start from; a crashing input is written to build-fuzz/artifacts/ and the
# script fails. ORVAN_FUZZ_CORPUS names another corpus folder.
# ORVAN_FUZZ_FULL=1 also runs the reference encoder over the whole picture and
# the fast one in every instruction set on every accepted input (2 to 60 s
# each: for long runs, best with a corpus folder of its own and -timeout=120).
# ORVAN_FUZZ_TARGET=picture runs the picture fuzzer instead (any bytes as a
# picture file, decoded and fitted), with its corpus in build-fuzz/picture-corpus.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
dir=${ORVAN_FUZZ_BUILD:-$here/build-fuzz}
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

if [[ ! -f "$dir/CMakeCache.txt" ]]; then
  (cd "$here" && cmake --preset fuzz -B "$dir" >/dev/null)
fi

if [[ ${ORVAN_FUZZ_TARGET:-conversion} == picture ]]; then
  cmake --build "$dir" --parallel "$jobs" --target picture_fuzzer picture_seeds
  corpus=${ORVAN_FUZZ_CORPUS:-$dir/picture-corpus}
  seeds=$dir/fuzz/picture-seeds
  # A picture may decode to far more memory than its file: the budget of
  # 100 million dots keeps one input within the limit.
  run=("$dir/fuzz/picture_fuzzer" -max_len=65536 -timeout=30 -rss_limit_mb=3072)
else
  cmake --build "$dir" --parallel "$jobs" --target conversion_fuzzer seed_corpus
  corpus=${ORVAN_FUZZ_CORPUS:-$dir/corpus}
  seeds=$dir/fuzz/seed-corpus
  run=("$dir/fuzz/conversion_fuzzer" -max_len=163000 -timeout=60 -rss_limit_mb=2048)
fi
mkdir -p "$corpus" "$dir/artifacts"
echo "== fuzzing ${run[0]##*/} for ${seconds}s (corpus $corpus, seeds $seeds)"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  "${run[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" "$@" "$corpus" "$seeds"
