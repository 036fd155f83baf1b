#!/usr/bin/env bash
# Prints one line per conversion, "NAME SHA256", for a fixed set of pictures
# and options, so that two builds can be compared byte for byte:
#   scripts/conversion-hashes.sh build/orvan > before.txt
#   ... change, build ...
#   scripts/conversion-hashes.sh build/orvan | diff before.txt -
# The set: 4 pictures (an exact BMP, a photograph, a test card and a
# screenshot that must be fitted) x both standard encoders x screen, halftone
# and header (8 combinations), and the best encoder at 3 strengths in both
# screen modes.
set -euo pipefail
orvan=$(realpath "${1:?usage: conversion-hashes.sh ORVAN}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pictures=("$here/examples/testcard.bmp" "$here/docs/photo.png" "$here/docs/testcard.png" "$here/docs/dialog.png")
one() {
  local name=$1
  shift
  "$orvan" -q -o - "$@" >"$work/out" 2>"$work/err" || { echo "$name FAILED: $(cat "$work/err")"; return; }
  echo "$name $(sha256sum <"$work/out" | cut -c1-64)"
}
for picture in "${pictures[@]}"; do
  base=$(basename "$picture")
  for encoder in reference fast; do
    for screen in 12 10; do
      for halftone in on off; do
        for bsave in on off; do
          one "$base/$encoder/s$screen/halftone-$halftone/bsave-$bsave" \
            --encoder "$encoder" --screen "$screen" --halftone "$halftone" --bsave "$bsave" "$picture"
        done
      done
    done
  done
  for screen in 12 10; do
    for dither in 0 0.5 1; do
      one "$base/best/s$screen/dither-$dither" --quality best --screen "$screen" --dither "$dither" "$picture"
    done
  done
done
