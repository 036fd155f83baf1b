#!/usr/bin/env bash
# The Windows build under wine: scripts/test-windows.sh [DIR]
# Cross-builds into DIR (scripts/build-windows.sh), runs the portable test
# suites under wine, then converts the bundled test card and generated
# pictures in all 8 option combinations, with 1 thread and with all, under a
# Japanese file name with spaces too, and compares every image byte for
# byte with the Linux build's. Ends with "windows: N passed, N failed,
# N skipped" (a test suite counts its tests, a comparison counts one).
# Wine runs in a fresh prefix of its own; the command line needs no display,
# the dialog's suite gets one from Xvfb, and a picture of the dialog goes to
# DIR/dialog-windows.png.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$(realpath -m "${1:-$here/build-windows}")
linux=${ORVAN_LINUX_BUILD:-$here/build}
"$here/scripts/build-windows.sh" "$dir"
[[ -x "$linux/orvan" ]] || "$here/scripts/build.sh" "$linux"

work=$(mktemp -d)
export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0
skipped=0
fail() {
  echo "test-windows: FAILED: $*" >&2
  failed=$((failed + 1))
}

echo "== wine: a fresh prefix"
start=$(date +%s)
if ! timeout 300 wineboot --init >/dev/null 2>&1 || ! timeout 120 wine "$dir/orvan.exe" --version; then
  # Not our program's fault: say so and count what could not run.
  echo "test-windows: SKIPPED: wine does not start on this machine" >&2
  echo "windows: 0 passed, 0 failed, 1 skipped"
  exit 0
fi
echo "wine started in $(($(date +%s) - start)) s"
# One wine server for the whole stage: otherwise each program starts one and
# it stops a few seconds after the last, and a program that starts just as a
# server is going away can end at once with nothing said.
wineserver -p >/dev/null 2>&1 || true
# No font substitute is set: the dialog finds a Japanese font of its own in
# the prefix, as it must for a user's.

echo "== a display for the dialog (Xvfb)"
for n in $(seq 91 130); do
  [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 50); do
    [[ -e /tmp/.X11-unix/X$n ]] && break
    sleep 0.2
  done
  if [[ -e /tmp/.X11-unix/X$n ]]; then
    export DISPLAY=:$n
    echo "Xvfb on :$n"
  else
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
  break
done

echo "== portable test suites under wine"
start=$(date +%s)
for suite in "$dir"/tests/orvan_*_tests.exe; do
  if [[ $suite == *gui* && -z "${DISPLAY:-}" ]]; then
    echo "test-windows: SKIPPED: $(basename "$suite"), no display (Xvfb did not start)" >&2
    skipped=$((skipped + 1))
    continue
  fi
  log=$work/$(basename "$suite").log
  status=0
  # The Windows C library ends its lines in CR LF.
  timeout 600 wine "$suite" 2>&1 | tr -d '\r' >"$log" || status=$?
  grep -E '^\[  (FAILED|SKIPPED) \]' "$log" | grep -v 'listed below' || true
  ok=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\.$/\1/p' "$log" | tail -n 1)
  bad=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below:$/\1/p' "$log" | tail -n 1)
  skip=$(sed -nE 's/^\[  SKIPPED \] ([0-9]+) tests?, listed below:$/\1/p' "$log" | tail -n 1)
  echo "$(basename "$suite"): ${ok:-0} passed, ${bad:-0} failed, ${skip:-0} skipped (exit $status)"
  passed=$((passed + ${ok:-0}))
  skipped=$((skipped + ${skip:-0}))
  failed=$((failed + ${bad:-0}))
  if [[ -z "$ok" || ( "$status" != 0 && -z "$bad" ) ]]; then
    tail -n 20 "$log" >&2
    fail "$(basename "$suite") ended without its summary (exit $status)"
  fi
done
echo "the suites ran in $(($(date +%s) - start)) s"

echo "== the Linux and the Windows program give the same bytes"
# Pictures: the test card, under its own name and a Japanese one with
# spaces, and generated ones cut from its pixels in other sizes (a width of
# 68 ends its rows in a short run of blocks).
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
bmp() {  # OUT W H SKIP: W x H pixels taken from the card's pixel bytes after SKIP
  local bytes=$(($2 * $3 * 3))
  {
    printf 'BM'; le32 $((54 + bytes)); le32 0; le32 54
    le32 40; le32 "$2"; le32 "$3"; printf '\x01\x00\x18\x00'; le32 0; le32 "$bytes"
    le32 0; le32 0; le32 0; le32 0
    dd if="$here/examples/testcard.bmp" iflag=skip_bytes,count_bytes skip=$((54 + $4)) \
      count="$bytes" bs=65536 status=none
  } >"$1"
}
pictures=(testcard "テスト 画像" cut64 cut68)
mkdir -p "$work/linux" "$work/windows"
for side in linux windows; do
  cp "$here/examples/testcard.bmp" "$work/$side/testcard.bmp"
  cp "$here/examples/testcard.bmp" "$work/$side/テスト 画像.bmp"
  bmp "$work/$side/cut64.bmp" 64 64 0
  bmp "$work/$side/cut68.bmp" 68 212 30000
done
files() { for p in "${pictures[@]}"; do printf '%s\n' "$1/$p.bmp"; done; }
for screen in 12 10; do
  for halftone in on off; do
    for bsave in on off; do
      options=(--screen "$screen" --halftone "$halftone" --bsave "$bsave")
      mapfile -t linux_files < <(files "$work/linux")
      "$linux/orvan" "${options[@]}" "${linux_files[@]}" >/dev/null
      # The Windows program sees the folder as wine's drive Z:.
      mapfile -t windows_files < <(files "Z:$work/windows")
      for threads in 1 all; do
        thread_options=()
        [[ $threads == 1 ]] && thread_options=(--threads 1)
        rm -f "$work"/windows/*.s1?
        if [[ $threads == 1 ]]; then
          timeout 60 wine "$dir/orvan.exe" "${options[@]}" "${thread_options[@]}" "${windows_files[@]}" \
            >"$work/out.txt" 2>&1 || fail "orvan.exe ${options[*]} --threads $threads: exit $?: $(cat "$work/out.txt")"
        else
          # One file a run, so that the encoder of each has all the threads.
          for file in "${windows_files[@]}"; do
            timeout 60 wine "$dir/orvan.exe" "${options[@]}" "$file" >"$work/out.txt" 2>&1 ||
              fail "orvan.exe ${options[*]} $file: exit $?: $(cat "$work/out.txt")"
          done
        fi
        for p in "${pictures[@]}"; do
          what="$p.s$screen ${options[*]} threads $threads"
          if cmp -s "$work/linux/$p.s$screen" "$work/windows/$p.s$screen"; then
            passed=$((passed + 1))
          else
            fail "$what differs from the Linux image"
          fi
        done
      done
    done
  done
done
grep -q '終了しました' "$work/out.txt" || fail "the message of a finished conversion: $(cat "$work/out.txt")"

echo "== the test card through standard input and output"
for bsave in on off; do
  "$linux/orvan" --bsave "$bsave" -o - - <"$here/examples/testcard.bmp" >"$work/linux/pipe.s12" 2>/dev/null
  if timeout 60 wine "$dir/orvan.exe" --bsave "$bsave" -o - - <"$here/examples/testcard.bmp" \
       >"$work/windows/pipe.s12" 2>"$work/out.txt" &&
     cmp -s "$work/linux/pipe.s12" "$work/windows/pipe.s12"; then
    passed=$((passed + 1))
  else
    fail "orvan.exe --bsave $bsave -o - -: $(cat "$work/out.txt")"
  fi
done

echo "== a picture named with backslashes into a folder given with one"
# Both slashes end a folder on Windows: the image is out\a.s12.
mkdir -p "$work/sep/pics"
cp "$work/windows/cut64.bmp" "$work/sep/pics/a.bmp"
"$linux/orvan" -o "$work/sep/linux" "$work/sep/pics/a.bmp" >/dev/null
if (cd "$work/sep" && timeout 60 wine "$dir/orvan.exe" -o 'out\' 'pics\a.bmp' >"$work/out.txt" 2>&1) &&
   cmp -s "$work/sep/linux/a.s12" "$work/sep/out/a.s12"; then
  passed=$((passed + 1))
else
  fail "orvan.exe -o out\\ pics\\a.bmp: $(cat "$work/out.txt"; ls -R "$work/sep")"
fi

echo "== the help and the reasons say what the Windows program reads"
# It decodes no picture: its help offers no other format and no fit, and a
# JPEG is refused with the sizes it does read, of which 100 x 80 is one.
mkdir -p "$work/reads/linux" "$work/reads/windows"
help=$(timeout 60 wine "$dir/orvan.exe" --help 2>&1 | tr -d '\r')
usage=$(timeout 60 wine "$dir/orvan.exe" --screen 11 x.bmp 2>&1 | tr -d '\r' || true)
if grep -q 'uncompressed 24-bit BMP pictures, 64 to 256 dots wide' <<<"$help" &&
   ! grep -qE 'JPEG|GIF|WebP|--fit|--enlarge|--strict|fitted to' <<<"$help$usage" && grep -q '^usage: orvan' <<<"$usage"; then
  passed=$((passed + 1))
else
  fail "orvan.exe --help and its usage line offer what it does not read: $help $usage"
fi
printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9' >"$work/reads/windows/photo.jpg"
status=0
timeout 60 wine "$dir/orvan.exe" "Z:$work/reads/windows/photo.jpg" >"$work/out.txt" 2>&1 || status=$?
if [[ $status == 1 ]] &&
   grep -q 'photo.jpg: the Windows program reads only uncompressed 24-bit BMP pictures, 64 to 256 dots wide (a multiple of 4) and 64 to 212 lines high' "$work/out.txt"; then
  passed=$((passed + 1))
else
  fail "orvan.exe photo.jpg: exit $status: $(cat "$work/out.txt")"
fi
for side in linux windows; do bmp "$work/reads/$side/small.bmp" 100 80 0; done
"$linux/orvan" "$work/reads/linux/small.bmp" >/dev/null
if timeout 60 wine "$dir/orvan.exe" "Z:$work/reads/windows/small.bmp" >"$work/out.txt" 2>&1 &&
   cmp -s "$work/reads/linux/small.s12" "$work/reads/windows/small.s12"; then
  passed=$((passed + 1))
else
  fail "orvan.exe small.bmp (100 x 80): $(cat "$work/out.txt")"
fi

if [[ -n "${DISPLAY:-}" ]]; then
  echo "== a picture of the dialog: $dir/dialog-windows.png"
  # Wine's own desktop window draws the caption, as there is no window manager.
  wine explorer /desktop=orvan,420x340 "$dir/orvan-gui.exe" 'C:\MSX\テスト 画像.bmp' \
    >/dev/null 2>&1 &
  sleep 6
  import -window root -crop 420x340+0+0 +repage "$dir/dialog-windows.png" ||
    echo "test-windows: no picture of the dialog" >&2
  wineserver -k >/dev/null 2>&1 || true
fi

echo "== one conversion of the test card, Linux and wine side by side (best of 5)"
best() {  # the best wall time of 5 runs, in ms
  local best_ms=999999 t0 t1
  for _ in 1 2 3 4 5; do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    ((($t1 - $t0) / 1000000 < best_ms)) && best_ms=$((($t1 - $t0) / 1000000))
  done
  echo "$best_ms"
}
for threads in 1 "$(nproc)"; do
  native=$(best "$linux/orvan" --threads "$threads" "$work/linux/testcard.bmp")
  under_wine=$(best wine "$dir/orvan.exe" --threads "$threads" "Z:$work/windows/testcard.bmp")
  echo "threads $threads: Linux $native ms, wine $under_wine ms (wine's start included)"
done

echo "windows: $passed passed, $failed failed, $skipped skipped"
[[ $failed == 0 ]]
