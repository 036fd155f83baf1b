#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks what it installs:
# scripts/package-check.sh [BUILD DIR]
# In CI (CI=true, as root) the package is installed with apt-get, run from
# the installed files and removed again; elsewhere it is unpacked into a
# temporary folder and run from there, leaving the system as it was.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$here/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -f "$dir"/orvan_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/orvan_*.deb)
echo "package-check: $(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends

if [[ "${CI:-}" == true && $(id -u) -eq 0 ]]; then
  # The system has one installed orvan: a second check on the same machine
  # (another clone's CI) waits until this one has removed it again.
  exec 9>/run/lock/orvan-package-check.lock
  flock 9
  cp "$deb" "$work/"
  (cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq ./orvan_*.deb >/dev/null)
  trap 'DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 remove -y -qq orvan >/dev/null; rm -rf "$work"' EXIT
  root=
  orvan=orvan
  manual=(man -P cat orvan)
else
  dpkg-deb -x "$deb" "$work/root"
  root=$work/root
  orvan=$root/usr/bin/orvan
  manual=(man -l -P cat "$root/usr/share/man/man1/orvan.1")
fi

"$orvan" --version
for file in /usr/bin/orvan /usr/bin/orvan-gui /usr/lib/orvan/orvan-picture.so /usr/lib/orvan/orvan-picture-decoder \
            /usr/share/man/man1/orvan.1 \
            /usr/share/locale/en/LC_MESSAGES/orvan.mo /usr/share/locale/ja/LC_MESSAGES/orvan.mo \
            /usr/share/bash-completion/completions/orvan /usr/share/zsh/vendor-completions/_orvan \
            /usr/share/applications/orvan.desktop /usr/share/icons/hicolor/48x48/apps/orvan.png; do
  [[ -e "$root$file" ]] || { echo "package-check: $file is not installed" >&2; exit 1; }
done
cp "$here/examples/testcard.bmp" "$work/card.bmp"
result=$(LANG=en_US.UTF-8 LC_ALL= LANGUAGE= "$orvan" "$work/card.bmp")
[[ "$result" == "$work/card.bmp: done" ]] || { echo "package-check: got '$result'" >&2; exit 1; }
cmp <(LC_ALL=C "$orvan" --bsave off -o - - <"$work/card.bmp" 2>/dev/null) <(tail -c +8 "$work/card.s12") \
  || { echo "package-check: the image through the pipe differs" >&2; exit 1; }
# A PNG (the program's own preview of that image) goes through the decoder
# module, which the program loads from where the package put it.
"$orvan" preview -o "$work/shown.png" "$work/card.s12" >/dev/null
LC_ALL=C "$orvan" "$work/shown.png" >/dev/null \
  || { echo "package-check: the installed program does not convert a PNG" >&2; exit 1; }
[[ $(stat -c %s "$work/shown.s12") -eq $(stat -c %s "$work/card.s12") ]] \
  || { echo "package-check: the PNG's image has another size" >&2; exit 1; }
# Under a limit on the address space the PNG is decoded by the helper the
# package put beside the module, to the same image.
mv "$work/shown.s12" "$work/shown-here.s12"
(ulimit -v 2000000 && LC_ALL=C "$orvan" "$work/shown.png" >/dev/null) \
  || { echo "package-check: the installed program does not convert a PNG under ulimit -v" >&2; exit 1; }
cmp "$work/shown.s12" "$work/shown-here.s12" \
  || { echo "package-check: the PNG's image differs under ulimit -v" >&2; exit 1; }
MANWIDTH=100 "${manual[@]}" 2>/dev/null | grep -q -- '--halftone' \
  || { echo "package-check: the manual page does not show the options" >&2; exit 1; }
echo "package-check: installed, converted (a BMP and a PNG, also under ulimit -v), manual page shown"
