#!/usr/bin/env bash
# Builds a fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it: scripts/fuzz.sh [SECONDS [LIBFUZZER ARGS...]]
# SECONDS defaults to 60. New inputs go to build-fuzz/corpus, which later runs
# start from beside the seeds and the regression corpus; a crashing input is
# written to build-fuzz/artifacts/ and the script fails. ORVAN_FUZZ_CORPUS
# names another corpus folder.
# ORVAN_FUZZ_FULL=1 also runs the reference encoder over the whole picture and
# the fast one in every instruction set on every accepted input (2 to 60 s
# each: for long runs, best with a corpus folder of its own and -timeout=120).
# ORVAN_FUZZ_TARGET=quick runs the conversion fuzzer's cheap part instead
# (corpus build-fuzz/quick-corpus), ORVAN_FUZZ_TARGET=picture the picture
# fuzzer (any bytes as a picture file, decoded and fitted; build-fuzz/picture-corpus),
# ORVAN_FUZZ_TARGET=screen the screen image fuzzer (any bytes as a file orvan
# preview reads; build-fuzz/screen-corpus).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/fuzz-harness.sh"
seconds=${1:-60}
shift || true
target=${ORVAN_FUZZ_TARGET:-conversion}
fuzz_harness "$target"
fuzz_build "${fuzz_targets[@]}"
case $target in
  conversion) corpus=${ORVAN_FUZZ_CORPUS:-$fuzz_dir/corpus} ;;
  *) corpus=${ORVAN_FUZZ_CORPUS:-$fuzz_dir/$target-corpus} ;;
esac
mkdir -p "$corpus" "$fuzz_dir/artifacts"
echo "== fuzzing ${fuzz_bin##*/} for ${seconds}s (corpus $corpus, seeds $fuzz_seeds)"
fuzz_env
# shellcheck disable=SC2046 # one folder or none
"$fuzz_bin" "${fuzz_limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$fuzz_dir/artifacts/" "$@" "$corpus" "$fuzz_seeds" $(fuzz_regression_dirs)
