#!/usr/bin/env bash
# Prints what the command line says, and its exit status, for a fixed set of
# successes, failures and usage errors in the C, Japanese and English
# locales, so that two builds can be compared text for text:
#   scripts/front-texts.sh build/orvan > before.txt
#   ... change, build ...
#   scripts/front-texts.sh build/orvan | diff before.txt -
# Times are masked; everything else is printed as it comes.
set -uo pipefail
orvan=$(realpath "${1:?usage: front-texts.sh ORVAN}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
setup() {
  rm -rf ./*
  cp "$here/examples/testcard.bmp" card.bmp
  cp "$here/docs/photo.png" photo.png
  printf 'not a picture\n' >note.png
  head -c 3000 "$here/docs/photo.png" >cut.png
  mkdir folder
  printf 'card.bmp\nphoto.png\n' >list.txt
  head -c 20000 card.bmp >short.s12
}
run() {
  local lang=$1
  shift
  setup
  echo "== LANG=$lang: $*"
  env -u LC_ALL -u LANGUAGE -u LC_MESSAGES LANG="$lang" "$orvan" "$@" >stdout 2>stderr
  echo "exit $?"
  echo "-- stdout"
  LC_ALL=C sed -E 's/[0-9]+(\.[0-9]+)? ?(ms|s|秒)/T\2/g; s/"(ms|seconds|time[a-z_]*)":[0-9.]+/"\1":T/g' stdout | head -c 4000
  echo "-- stderr"
  LC_ALL=C sed -E 's/[0-9]+(\.[0-9]+)? ?(ms|s|秒)/T\2/g' stderr | head -c 4000
}
cases=(
  "card.bmp"
  "-v card.bmp photo.png"
  "--json card.bmp photo.png note.png missing.png folder"
  "--stats card.bmp"
  "note.png"
  "cut.png"
  "missing.png"
  "folder"
  "--strict photo.png"
  "--screen 11 card.bmp"
  "--weights 1,2,3 card.bmp"
  "--dither 0.3 card.bmp"
  "--quality best --weights 0,1,1 card.bmp"
  "--fit sideways card.bmp"
  "--background 12345 card.bmp"
  "--unknown card.bmp"
  ""
  "--files-from list.txt"
  "--files-from folder"
  "-0 card.bmp"
  "card.bmp card.png"
  "-o card.bmp photo.png"
  "--memory-budget 1K photo.png"
  "--lines 300 card.bmp"
  "preview short.s12"
  "preview missing.s12"
  "preview --help"
  "--help"
)
for lang in C ja_JP.UTF-8 en_US.UTF-8; do
  for c in "${cases[@]}"; do
    # shellcheck disable=SC2086
    run "$lang" $c
  done
  # an image that exists already, then a second run over it
  setup
  echo "== LANG=$lang: -n card.bmp (twice)"
  env -u LC_ALL -u LANGUAGE -u LC_MESSAGES LANG="$lang" "$orvan" card.bmp >/dev/null 2>&1
  env -u LC_ALL -u LANGUAGE -u LC_MESSAGES LANG="$lang" "$orvan" -n card.bmp 2>&1
  echo "exit $?"
  env -u LC_ALL -u LANGUAGE -u LC_MESSAGES LANG="$lang" "$orvan" preview card.s12 2>&1
  echo "exit $?"
done
