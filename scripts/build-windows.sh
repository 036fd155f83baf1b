#!/usr/bin/env bash
# Cross-builds the Windows programs on Debian: scripts/build-windows.sh [DIR]
# gives DIR/orvan.exe, DIR/orvan-gui.exe (both statically linked), the test
# programs, and DIR/orvan-VERSION-windows-x86_64.zip. What Debian does not
# ship for mingw-w64 is built here first, into DIR/deps: GoogleTest from its
# source package, libpng from Debian's source of it (zlib comes built);
# Highway, CLI11 and nlohmann-json are used as headers only.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$(realpath -m "${1:-$here/build-windows}")
jobs=${ORVAN_JOBS:-$(nproc)}
# The cross tools are among the packages the tests need.
"$here/scripts/setup.sh" --tests
deps=$dir/deps
prefix=$deps/prefix
toolchain=$here/cmake/mingw-w64.cmake
export ORVAN_WINDOWS_DEPS=$prefix
mkdir -p "$deps/src" "$prefix/include" "$prefix/lib/cmake"

# Header-only use of Highway and CLI11: their headers, and package files that
# name nothing of the Linux libraries beside them.
header_package() {  # NAME TARGET HEADER-FOLDER
  local name=$1 target=$2 headers=$3
  rm -rf "${prefix:?}/include/$headers"
  # With their own times, so that a second run rebuilds nothing that uses them.
  cp -rp "/usr/include/$headers" "$prefix/include/"
  mkdir -p "$prefix/lib/cmake/$name"
  cat > "$prefix/lib/cmake/$name/${name}Config.cmake" <<CONFIG
if(NOT TARGET $target)
  add_library($target INTERFACE IMPORTED)
  set_target_properties($target PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$prefix/include")
endif()
CONFIG
}
header_package hwy hwy::hwy hwy
header_package CLI11 CLI11::CLI11 CLI
header_package nlohmann_json nlohmann_json::nlohmann_json nlohmann

cross_cmake() {  # SOURCE BUILD ARGS...
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >/dev/null
  cmake --build "$build" --parallel "$jobs" >/dev/null
  cmake --install "$build" >/dev/null
}

# The two libraries are built side by side: each is mostly one long compile
# (gtest-all.cc, then libpng's files), which leaves the other cores idle.
# The suites use GoogleTest alone, not GoogleMock.
googletest() {
  echo "build-windows: GoogleTest for mingw-w64"
  cross_cmake /usr/src/googletest "$deps/build-googletest" -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=OFF
}

libpng() {
  echo "build-windows: libpng for mingw-w64, from Debian's source package"
  # The source comes from Debian's archive; a machine set up for binary
  # packages only gets the source list of the same release first.
  if ! (cd "$deps/src" && apt-get source -qq libpng1.6 >/dev/null 2>&1); then
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    cat > /etc/apt/sources.list.d/orvan-debian-sources.sources <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt-get update -qq
    (cd "$deps/src" && apt-get source -qq libpng1.6 >/dev/null)
  fi
  png_source=$(find "$deps/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n 1)
  cross_cmake "$png_source" "$deps/build-libpng" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=ON \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
}

builds=()
if [[ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]]; then
  googletest &
  builds+=($!)
fi
if [[ ! -f "$prefix/lib/libpng16.a" ]]; then
  libpng &
  builds+=($!)
fi
for build in "${builds[@]}"; do
  wait "$build"
done

echo "build-windows: Orvan"
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DORVAN_BUILD_BENCH=OFF -DORVAN_BUILD_GUI=OFF \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
  >/dev/null
cmake --build "$dir" --parallel "$jobs"

# The release: both programs, the README and the licence (where there is one).
version=$(sed -nE 's/^project\(orvan VERSION ([0-9.]+).*/\1/p' "$here/CMakeLists.txt")
release=$dir/orvan-$version-windows-x86_64.zip
rm -f "$release"
contents=("$dir/orvan.exe" "$here/README.md")
[[ -f "$dir/orvan-gui.exe" ]] && contents+=("$dir/orvan-gui.exe")
for licence in "$here"/LICENSE* "$here"/COPYING*; do
  [[ -f "$licence" ]] && contents+=("$licence")
done
zip -q -j "$release" "${contents[@]}"
echo "build-windows: $release"
