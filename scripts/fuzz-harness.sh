# The fuzz harnesses, for scripts/fuzz.sh, fuzz-check.sh and fuzz-campaign.sh
# to source: fuzz_harness NAME (conversion, quick, picture or screen) sets
#   fuzz_bin        the harness program
#   fuzz_targets    the build targets it needs (the program, its seeds)
#   fuzz_seeds      the seeds the build writes
#   fuzz_regression the committed inputs that once exposed a fault
#   fuzz_limits     libFuzzer's input length, time and memory limits for it
# and fuzz_env exports the sanitizers' options every run uses.
fuzz_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fuzz_dir=${ORVAN_FUZZ_BUILD:-$fuzz_root/build-fuzz}

fuzz_harness() {
  case $1 in
    conversion|quick)
      fuzz_bin=$fuzz_dir/fuzz/conversion_fuzzer
      [[ $1 == quick ]] && fuzz_bin=$fuzz_dir/fuzz/conversion_quick_fuzzer
      fuzz_targets=("${fuzz_bin##*/}" seed_corpus)
      fuzz_seeds=$fuzz_dir/fuzz/seed-corpus
      # Both read the same inputs, so they share the findings.
      fuzz_regression=$fuzz_root/fuzz/regression/conversion
      fuzz_limits=(-max_len=163000 -timeout=60 -rss_limit_mb=2048)
      ;;
    picture)
      fuzz_bin=$fuzz_dir/fuzz/picture_fuzzer
      fuzz_targets=(picture_fuzzer picture_seeds)
      fuzz_seeds=$fuzz_dir/fuzz/picture-seeds
      fuzz_regression=$fuzz_root/fuzz/regression/picture
      # A picture may decode to far more memory than its file.
      fuzz_limits=(-max_len=65536 -timeout=30 -rss_limit_mb=3072)
      ;;
    screen)
      fuzz_bin=$fuzz_dir/fuzz/screen_image_fuzzer
      fuzz_targets=(screen_image_fuzzer screen_seeds)
      fuzz_seeds=$fuzz_dir/fuzz/screen-seeds
      fuzz_regression=$fuzz_root/fuzz/regression/screen
      # A whole image and its mode byte.
      fuzz_limits=(-max_len=65536 -timeout=30 -rss_limit_mb=2048)
      ;;
    *)
      echo "unknown fuzz harness: $1 (conversion, quick, picture or screen)" >&2
      return 2
      ;;
  esac
}

# The folders of the regression corpus that exist (one appears with its
# first finding).
fuzz_regression_dirs() {
  if [[ -d $fuzz_regression ]]; then echo "$fuzz_regression"; fi
}

fuzz_env() {
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
}

fuzz_build() {
  if [[ ! -f "$fuzz_dir/CMakeCache.txt" ]]; then
    (cd "$fuzz_root" && cmake --preset fuzz -B "$fuzz_dir" >/dev/null)
  fi
  local jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
  cmake --build "$fuzz_dir" --parallel "$jobs" --target "$@"
}
