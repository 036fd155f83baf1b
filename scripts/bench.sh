#!/usr/bin/env bash
# Encoder benchmark: the reference encoder, the fast one on one thread and on
# all threads, and the orvan command file to file, on one 256 x 212 picture.
# scripts/bench.sh [BUILD DIR] [benchmark options...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$here/build-bench}
shift || true
"$here/scripts/setup.sh"
"$here/scripts/build.sh" --preset bench "$dir"
"$dir/orvan_bench" "$@"
