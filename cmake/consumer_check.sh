#!/usr/bin/env bash
# Installs a build tree into a fresh prefix whose path holds a space, then
# builds a small application outside the source tree against the installed
# tree only, once through find_package(ztReader) and once through pkg-config,
# and runs both (a Windows build under Wine, finding the installed DLL).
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
cmake_args=(-S "$work/app" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release)
# A cross build searches only its target's root, so it is pointed at the package.
if [ -n "$toolchain" ]; then
    cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DztReader_DIR="$prefix/lib/cmake/ztReader")
fi
cmake "${cmake_args[@]}" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
run "$work/cmake-build/consumer$exe"

echo "== pkg-config ztReader"
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
        pkg-config --cflags --libs ztReader)
out="$work/consumer-pc$exe"
# pkg-config escapes the space of the prefix as a shell would read it.
eval "\"$compiler\" \"$work/app/consumer.c\" -o \"$out\" $flags"
run "$out"
