#!/usr/bin/env bash
# The fuzzers as the tests run them, with a verdict that a rerun of the same
# commit repeats: scripts/fuzz-check.sh HARNESS... (conversion, quick, picture, screen)
# For each harness: every input of its regression corpus (fuzz/regression/)
# once, then a fixed number of inputs from a fixed seed, mutated from the
# seeds and the regression corpus into a fresh folder. No clock decides how
# far a run gets, nor when libFuzzer rereads its corpus folder (-reload=0),
# so a slower machine takes longer but tries the same inputs: the conversion
# fuzzers repeat a run input for input. The picture fuzzer's runs can still
# part after some thousands of inputs (of three runs of 8000, one ended on
# other coverage), most likely where libvips' worker thread decides by its
# timing how far a damaged file gets.
# ORVAN_FUZZ_SEED sets the seed (1), ORVAN_FUZZ_RUNS the inputs of every
# harness (20000 for quick, picture and screen, 1200 for conversion, whose inputs
# take up to 2 s each). A finding is written to build-fuzz/artifacts/ and
# the script fails.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/fuzz-harness.sh"
seed=${ORVAN_FUZZ_SEED:-1}
fuzz_env
for target in "$@"; do
  fuzz_harness "$target"
  fuzz_build "${fuzz_targets[@]}"
  mkdir -p "$fuzz_dir/artifacts"
  name=${fuzz_bin##*/}
  regression=$(fuzz_regression_dirs)
  if [[ -n $regression ]]; then
    echo "== $name: the regression corpus ($(find "$regression" -type f | wc -l) inputs)"
    "$fuzz_bin" -runs=0 -artifact_prefix="$fuzz_dir/artifacts/" "$regression"
  fi
  runs=${ORVAN_FUZZ_RUNS:-$([[ $target == conversion ]] && echo 1200 || echo 20000)}
  echo "== $name: $runs inputs from seed $seed"
  fresh=$(mktemp -d)
  status=0
  # shellcheck disable=SC2086 # one folder or none
  "$fuzz_bin" "${fuzz_limits[@]}" -seed="$seed" -runs="$runs" -reload=0 -print_final_stats=1 \
    -artifact_prefix="$fuzz_dir/artifacts/" "$fresh" "$fuzz_seeds" $regression || status=$?
  rm -rf "$fresh"
  [[ $status == 0 ]] || exit "$status"
done
