#!/usr/bin/env bash
# Builds Release binaries (with debug information kept apart from them) and
# packs them into build/package/:
#   the Debian packages of packaging/debian/control (libztreader1,
#   libztreader-dev, ztreader-tools, ... and their -dbgsym packages), see
#   scripts/debian_packages.sh;
#   ztReader-VERSION-win64.zip: one folder ztReader-VERSION-win64/ with the DLL,
#   both import libraries and the .def, the header, the CMake and pkg-config
#   packages, ztreader.exe, README.txt and the licence notes, the C# and Java
#   bindings in bindings/; and
#   ztReader-VERSION-win64-debug.zip with the DLL's and ztreader.exe's PDB files
#   (the Windows build is made with clang and lld for that).
# Prints the sizes. --configure-only runs the configure step of both trees and
# stops (under $ZT_PACKAGE_BUILD, default build/).
#   package.sh [--deb | --zip | --configure-only]     (both kinds by default)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$(pwd)
. scripts/common.sh

WANT=${1:-all}
case $WANT in all | --deb | --zip | --configure-only) ;;
    *) echo "usage: package.sh [--deb | --zip | --configure-only]" >&2; exit 2 ;; esac

zt_ensure_packages cmake ninja-build g++ pkg-config libhidapi-dev nlohmann-json3-dev g++-mingw-w64-x86-64-posix dpkg-dev \
    unifont zip llvm-14 clang-14 lld-14 libpcsclite-dev python3 mono-mcs mono-runtime libmono-i18n-cjk4.0-cil \
    openjdk-17-jdk-headless libjna-java || { echo "package.sh: could not install the build dependencies" >&2; exit 1; }
BUILD_BASE=${ZT_PACKAGE_BUILD:-$ROOT/build}

OUT=$ROOT/build/package
# Release optimisation with debug information, which the packages keep apart.
# The packages carry the C# and Java bindings.
RELEASE_FLAGS=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -g -DNDEBUG"
               "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -g -DNDEBUG" -DZT_BUILD_TESTS=OFF -DZT_BUILD_BENCH=OFF
               -DZT_REQUIRE_BINDINGS=ON)

# Debian's build flags: the hardening of the distribution's own packages, and
# source paths relative to the tree in the debug information.
deb_flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }

LINUX=$BUILD_BASE/package-linux
WIN=$BUILD_BASE/package-windows

# Every package is made: the driver and the Python package are required, and
# the driver goes where pcscd looks for it.
configure_linux() {
    cmake -S "$ROOT" -B "$LINUX" -G Ninja "${RELEASE_FLAGS[@]}" -DCMAKE_INSTALL_PREFIX=/usr \
        -DZT_SYSTEM_INSTALL=ON -DCMAKE_INSTALL_DOCDIR=share/doc/libztreader-dev \
        -DZT_PCSC_DOCDIR=share/doc/libifd-ztreader -DZT_REQUIRE_PCSC=ON -DZT_REQUIRE_PYTHON=ON \
        -DZT_PCSC_DRIVERS_DIR="$(pkg-config --variable=usbdropdir libpcsclite)" \
        "-DCMAKE_C_FLAGS=$(deb_flags CPPFLAGS) $(deb_flags CFLAGS)" \
        "-DCMAKE_CXX_FLAGS=$(deb_flags CPPFLAGS) $(deb_flags CXXFLAGS)" \
        "-DCMAKE_EXE_LINKER_FLAGS=$(deb_flags LDFLAGS)" "-DCMAKE_SHARED_LINKER_FLAGS=$(deb_flags LDFLAGS)"
}

# clang and lld over mingw-w64, for the PDB files that Visual Studio's
# debugger reads. A tree made with another toolchain (mingw-w64's gcc, before)
# starts anew: CMake keeps the compilers of an existing tree.
configure_windows() {
    local toolchain=$ROOT/cmake/clang-mingw-w64-x86_64.cmake
    grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain" "$WIN/CMakeCache.txt" 2>/dev/null || rm -rf "$WIN"
    cmake -S "$ROOT" -B "$WIN" -G Ninja "${RELEASE_FLAGS[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain"
}

if [ "$WANT" = --configure-only ]; then
    configure_linux && configure_windows
    exit
fi

mkdir -p "$OUT"
if [ "$WANT" != --zip ]; then
    zt_log "Linux: Release build and Debian packages"
    rm -f "$OUT"/*.deb
    configure_linux
    cmake --build "$LINUX" --parallel "$(zt_jobs)"
    bash scripts/debian_packages.sh "$LINUX" "$OUT"
fi

if [ "$WANT" != --deb ]; then
    zt_log "Windows: Release build and .zip"
    configure_windows
    cmake --build "$WIN" --parallel "$(zt_jobs)"
    VERSION=$(sed -n 's/^#define ZT_PROJECT_VERSION "\(.*\)"$/\1/p' "$WIN/generated/version.h")
    NAME=ztReader-$VERSION-win64
    STAGE=$WIN/stage
    rm -rf "$STAGE" "$WIN/debug"
    cmake --install "$WIN" --prefix "$STAGE/$NAME" >/dev/null
    mkdir -p "$WIN/debug"
    # Each binary names its PDB file, which lld wrote beside it; the DWARF
    # that the static C++ runtime brings along is stripped.
    for binary in "$STAGE/$NAME"/bin/*.dll "$STAGE/$NAME"/bin/*.exe; do
        pdb=$(llvm-readobj-14 --coff-debug-directory "$binary" | sed -n 's/^ *PDBFileName: //p')
        [ -n "$pdb" ] || { echo "package.sh: $binary names no PDB file" >&2; exit 1; }
        cp "$WIN/bin/$pdb" "$WIN/debug/"
        llvm-objcopy-14 --strip-debug "$binary"
    done
    ZIP=$OUT/$NAME.zip
    DEBUG_ZIP=$OUT/$NAME-debug.zip
    rm -f "$ZIP" "$DEBUG_ZIP"
    (cd "$STAGE" && zip -qrX "$ZIP" "$NAME")
    (cd "$WIN/debug" && zip -qrX "$DEBUG_ZIP" .)
fi

zt_log "packages"
# Only what this run made may be there: the listing is no failure.
ls -l "$OUT"/*.deb "$OUT"/*.zip 2>/dev/null | awk '{printf "%10d  %s\n", $5, $NF}' || true
