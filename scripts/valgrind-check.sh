#!/usr/bin/env bash
# One small conversion under valgrind memcheck: any invalid access, use of
# uninitialised memory or leak fails the script. scripts/valgrind-check.sh [BUILD DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$here/build}
[[ -x "$dir/orvan" ]] || "$here/scripts/build.sh" "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The bundled test card drawn at 64 x 64, so the encoder sees real detail.
[[ -x "$dir/make_testcard" ]] || cmake --build "$dir" --target make_testcard
"$dir/make_testcard" "$work/card.bmp" 64 64

echo "== valgrind memcheck: one 64 x 64 conversion"
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect \
  --errors-for-leak-kinds=definite,indirect --track-origins=yes -q \
  "$dir/orvan" --screen 12 --halftone on --bsave on "$work/card.bmp"
length=$(stat -c %s "$work/card.s12")
if [[ "$length" != 16391 ]]; then
  echo "valgrind-check: expected a 16391-byte image, got $length" >&2
  exit 1
fi
echo "valgrind-check: clean, image of $length bytes"
