#!/usr/bin/env bash
# Builds Release binaries (with debug information kept apart from them) and
# packs them: build/package/ztreader_VERSION_amd64.deb (with a -dbgsym
# package) for Linux, build/package/ztReader-VERSION-win64.zip (DLL, import
# libraries, .def, header, ztreader.exe, licence notes) with a zip of the
# DLL's and ztreader.exe's debug files for Windows. Prints the sizes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$(pwd)
. scripts/common.sh

zt_ensure_packages cmake ninja-build g++ pkg-config libhidapi-dev g++-mingw-w64-x86-64-posix dpkg-dev \
    unifont zip || { echo "package.sh: could not install the build dependencies" >&2; exit 1; }

OUT=$ROOT/build/package
mkdir -p "$OUT"
# Release optimisation with debug information, which the packages keep apart.
RELEASE_FLAGS=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -g -DNDEBUG"
               "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -g -DNDEBUG" -DZT_BUILD_TESTS=OFF -DZT_BUILD_BENCH=OFF)

zt_log "Linux: Release build and .deb"
cmake -S "$ROOT" -B "$ROOT/build/package-linux" -G Ninja "${RELEASE_FLAGS[@]}" -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$ROOT/build/package-linux" --parallel "$(zt_jobs)"
(cd "$ROOT/build/package-linux" && cpack -B "$OUT" >/dev/null)

zt_log "Windows: Release build and .zip"
WIN=$ROOT/build/package-windows
cmake -S "$ROOT" -B "$WIN" -G Ninja "${RELEASE_FLAGS[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"
cmake --build "$WIN" --parallel "$(zt_jobs)"
STAGE=$WIN/stage
rm -rf "$STAGE" "$WIN/debug"
cmake --install "$WIN" --prefix "$STAGE" >/dev/null
mkdir -p "$WIN/debug"
for binary in "$STAGE"/bin/*.dll "$STAGE"/bin/*.exe; do
    name=$(basename "$binary")
    x86_64-w64-mingw32-objcopy --only-keep-debug "$binary" "$WIN/debug/$name.debug"
    x86_64-w64-mingw32-objcopy --strip-debug --add-gnu-debuglink="$WIN/debug/$name.debug" "$binary"
done
VERSION=$(sed -n 's/^#define ZT_PROJECT_VERSION "\(.*\)"$/\1/p' "$WIN/generated/version.h")
ZIP=$OUT/ztReader-$VERSION-win64.zip
DEBUG_ZIP=$OUT/ztReader-$VERSION-win64-debug.zip
rm -f "$ZIP" "$DEBUG_ZIP"
(cd "$STAGE" && zip -qr "$ZIP" .)
(cd "$WIN/debug" && zip -qr "$DEBUG_ZIP" .)

zt_log "packages"
ls -l "$OUT"/*.deb "$OUT"/*.ddeb "$OUT"/*.zip 2>/dev/null | awk '{printf "%10d  %s\n", $5, $NF}'
