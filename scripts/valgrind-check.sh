#!/usr/bin/env bash
# One small conversion under valgrind memcheck: any invalid access, use of
# uninitialised memory or leak fails the script. scripts/valgrind-check.sh [BUILD DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$here/build}
[[ -x "$dir/orvan" ]] || "$here/scripts/build.sh" "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 64 x 64 picture: a BMP header, then the first 64 x 64 x 3 pixel bytes of
# the bundled test card (its bottom rows), so the encoder sees real detail.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
{
  printf 'BM'; le32 12342; le32 0; le32 54
  le32 40; le32 64; le32 64; printf '\x01\x00\x18\x00'; le32 0; le32 12288; le32 0; le32 0; le32 0; le32 0
  head -c $((54 + 12288)) "$here/examples/testcard.bmp" | tail -c 12288
} > "$work/card.bmp"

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
