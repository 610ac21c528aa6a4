#!/usr/bin/env bash
# Installs a build tree into a fresh prefix whose path holds a space, then
# builds a small application outside the source tree against the installed
# tree only, once through find_package(ztReader) and once through pkg-config,
# and runs both (a Windows build under Wine, finding the installed DLL); the
# lowercase names find_package(ztreader) and pkg-config ztreader give the same.
#   consumer_check.sh BUILD_DIR CONSUMER_SOURCE C_COMPILER [TOOLCHAIN_FILE]
set -euo pipefail
build=$1
source=$2
compiler=$3
toolchain=${4:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-paths.sh"
exe=
if [ -n "$toolchain" ]; then exe=.exe; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zt consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/installed tree"
cmake --install "$build" --prefix "$prefix" >/dev/null
cp -r "$source" "$work/app"

run() {
    if [ -n "$toolchain" ]; then
        ZT_WINEPREFIX="$build/wineprefix" WINEPATH="$(zt_windows_path "$prefix/bin")" "$here/wine-run.sh" "$1"
    else
        LD_LIBRARY_PATH="$prefix/lib" "$1"
    fi
}

echo "== find_package(ztReader)"
cmake_args=(-DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release)
# A cross build searches only its target's root, so it is pointed at the package.
if [ -n "$toolchain" ]; then
    cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DztReader_DIR="$prefix/lib/cmake/ztReader"
                 -Dztreader_DIR="$prefix/lib/cmake/ztReader")
fi
cmake -S "$work/app" -B "$work/cmake-build" "${cmake_args[@]}" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
run "$work/cmake-build/consumer$exe"

echo "== pkg-config ztReader"
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
        pkg-config --cflags --libs ztReader)
out="$work/consumer-pc$exe"
# pkg-config escapes the space of the prefix as a shell would read it.
eval "\"$compiler\" \"$work/app/consumer.c\" -o \"$out\" $flags"
run "$out"

echo "== find_package(ztreader), pkg-config ztreader"
mkdir "$work/lowercase"
cat >"$work/lowercase/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(lowercase C)
find_package(ztreader 1.0 REQUIRED)
if(NOT TARGET ztReader::ztReader)
  message(FATAL_ERROR "find_package(ztreader) gave no ztReader::ztReader")
endif()
EOF
cmake -S "$work/lowercase" -B "$work/lowercase-build" "${cmake_args[@]}" >/dev/null
lowercase_flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
                  pkg-config --cflags --libs ztreader)
[ "$lowercase_flags" = "$flags" ] || { echo "pkg-config ztreader: $lowercase_flags, ztReader: $flags"; exit 1; }
echo "the lowercase names give the same package"
