#!/usr/bin/env bash
# Encoder benchmark: the reference encoder, the fast one on one thread and on
# all threads, and the orvan command file to file, on one 256 x 212 picture;
# then a 4000 x 3000 JPEG to .s12 beside ImageMagick's resize of it alone.
# scripts/bench.sh [BUILD DIR] [benchmark options...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$here/build-bench}
shift || true
"$here/scripts/setup.sh" --tests
"$here/scripts/build.sh" --preset bench "$dir"
"$dir/orvan_bench" "$@"
"$dir/orvan_picture_bench" "$@"
