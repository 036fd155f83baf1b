#!/usr/bin/env bash
# Set-up, build, and the bundled test card converted to a SCREEN 12 image.
# Only what building and running need is installed; the tests are not built.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build" -DORVAN_BUILD_TESTS=OFF -DORVAN_BUILD_BENCH=OFF
mkdir -p "$here/out"
cp "$here/examples/testcard.bmp" "$here/out/testcard.bmp"
"$here/build/orvan" "$here/out/testcard.bmp"
echo "SCREEN 12 image written to $here/out/testcard.s12"
