#!/usr/bin/env bash
# Builds the web page into DIR (default build-web/site), index.html at its
# top: the page, its script and the core compiled to WebAssembly twice, with
# a thread pool (for pages served cross-origin isolated) and without.
# scripts/build-web.sh [DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
site=${1:-$here/build-web/site}
# emscripten and node are among the packages the tests need.
"$here/scripts/setup.sh" --tests
# Debian's emscripten finds its acorn through NODE_PATH.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
work=$here/build-web
# Link-time optimisation across the core's libraries and the bulk memory
# instructions for its fills and copies: a few per cent faster, and smaller.
configure() {  # configure DIR THREADS FLAGS
  if [[ ! -f "$1/CMakeCache.txt" ]] || ! grep -q -- "-flto" "$1/CMakeCache.txt"; then
    emcmake cmake -S "$here" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DORVAN_BUILD_TESTS=OFF -DORVAN_BUILD_BENCH=OFF -DORVAN_BUILD_GUI=OFF \
      -DORVAN_WEB_THREADS="$2" "-DCMAKE_CXX_FLAGS=$3 -mbulk-memory -flto" \
      -DCMAKE_EXE_LINKER_FLAGS=-flto >/dev/null
  fi
  cmake --build "$1" --parallel "$(nproc)" --target orvan_web
}
configure "$work/core" OFF "-msimd128"
configure "$work/core-mt" ON "-msimd128 -pthread"
mkdir -p "$site"
cp "$here"/web/{index.html,style.css,app.js,worker.js,zip.js,texts.js,viewer.js} "$site"/
# The command line's texts that the page shows, from its catalogs.
node "$here/web/make-catalog.js" "$here/po" "$site/catalog.js"
cp "$work"/core/orvan-core.{js,wasm} "$work"/core-mt/orvan-core-mt.{js,wasm,worker.js} "$site"/
echo "build-web: the page is in $site"
