#!/usr/bin/env bash
# A fuzzing campaign on every core this process may use (nproc; narrow it
# with taskset): scripts/fuzz-campaign.sh SECONDS
# The picture fuzzer and the conversion fuzzer's cheap part get a third of
# the cores each, the screen image fuzzer one, the whole conversion fuzzer
# the rest, each in libFuzzer's fork mode, starting from the corpus kept in
# build-fuzz/campaign/HARNESS/corpus, the seeds and the regression corpus. A finding does not stop a harness; it
# is saved in build-fuzz/campaign/HARNESS/findings/. At the end the new
# inputs are merged into the kept corpus (only those that add coverage), and
# the script prints per harness the inputs run, the coverage (libFuzzer's
# cov: edges of our code, ft: features), the kept corpus and every finding
# of this campaign with the command that reproduces it. It fails when there
# is a finding.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/fuzz-harness.sh"
seconds=${1:?usage: scripts/fuzz-campaign.sh SECONDS}
cores=$(nproc)
third=$(( cores / 3 > 0 ? cores / 3 : 1 ))
rest=$(( cores - 2 * third - 1 > 0 ? cores - 2 * third - 1 : 1 ))
declare -A forks=([picture]=$third [quick]=$third [screen]=1 [conversion]=$rest)
targets=(picture quick screen conversion)
campaign=$fuzz_dir/campaign
stamp=$(date -u +%Y%m%d-%H%M%S)

needed=()
for target in "${targets[@]}"; do
  fuzz_harness "$target"
  needed+=("${fuzz_targets[@]}")
done
fuzz_build "${needed[@]}"
fuzz_env

started=$(mktemp)
for target in "${targets[@]}"; do
  fuzz_harness "$target"
  here=$campaign/$target
  mkdir -p "$here/corpus" "$here/work-$stamp" "$here/findings"
  echo "== ${fuzz_bin##*/} on ${forks[$target]} cores for ${seconds}s (log $here/log-$stamp.txt)"
  # shellcheck disable=SC2046 # one folder or none
  "$fuzz_bin" "${fuzz_limits[@]}" -fork="${forks[$target]}" -max_total_time="$seconds" \
    -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -print_final_stats=1 \
    -artifact_prefix="$here/findings/" "$here/work-$stamp" "$here/corpus" "$fuzz_seeds" \
    $(fuzz_regression_dirs) >"$here/log-$stamp.txt" 2>&1 &
done
wait || true

# The merges side by side: the whole conversion fuzzer's takes up to 2 s an input.
for target in "${targets[@]}"; do
  fuzz_harness "$target"
  here=$campaign/$target
  { "$fuzz_bin" "${fuzz_limits[@]}" -merge=1 "$here/corpus" "$here/work-$stamp" >"$here/merge-$stamp.txt" 2>&1 || true
    rm -rf "$here/work-$stamp"; } &
done
wait

found=0
for target in "${targets[@]}"; do
  fuzz_harness "$target"
  here=$campaign/$target
  log=$here/log-$stamp.txt
  # The fork mode's last progress line: #RUNS: cov: N ft: N corp: N exec/s N ...
  last=$(grep -E '^#[0-9]+: cov:' "$log" | tail -1 || true)
  runs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  runs=${runs:-0}
  echo "== ${fuzz_bin##*/}: $runs inputs in ${seconds}s on ${forks[$target]} cores" \
       "($(( runs / seconds / forks[$target] )) a second per core), cov ${cov:-?} ft ${ft:-?}," \
       "kept corpus $(find "$here/corpus" -type f | wc -l) inputs ($here/corpus)"
  while IFS= read -r finding; do
    found=$((found + 1))
    if [[ -s $finding ]]; then
      echo "   finding: $finding"
      echo "   reproduce: ASAN_OPTIONS=detect_leaks=1 $fuzz_bin $finding"
    else
      # What fork mode saves for a job that failed between inputs (a leak at its exit).
      echo "   finding: a job failed outside any input (see $log)"
    fi
  done < <(find "$here/findings" -type f -newer "$started" | sort)
done
rm -f "$started"
if (( found > 0 )); then
  echo "== $found findings: fix them and add each input to fuzz/regression/ (see its README)"
  exit 1
fi
