#!/usr/bin/env bash
# Configures and builds one build tree from a preset of CMakePresets.json:
#   scripts/build.sh [--preset NAME] [DIR [CMAKE ARGS...]]
# NAME is release (the default), sanitize, fuzz or bench; DIR defaults to the
# preset's own folder (build, build-sanitize, build-fuzz, build-bench).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=release
if [[ ${1:-} == --preset ]]; then
  preset=$2
  shift 2
fi
dir=${1:-}
shift || true
cd "$here"
if [[ -n "$dir" ]]; then
  quiet=/dev/stdout
  [[ -f "$dir/CMakeCache.txt" ]] && quiet=/dev/null
  cmake --preset "$preset" -B "$dir" "$@" >"$quiet"
  cmake --build "$dir" --parallel "$(nproc)"
else
  cmake --preset "$preset" "$@"
  cmake --build --preset "$preset" --parallel "$(nproc)"
fi
