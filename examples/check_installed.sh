#!/usr/bin/env bash
# Installs a build tree into a scratch prefix, builds the installed examples
# from there (CMake package, then pkg-config) outside the source tree, and
# runs each build against ztsim: apdu and mifare on the simulator's
# terminal, idcard with the stand-in cardapi3 serving the sample card. A
# Windows build's programs run under Wine, the reader on COM9 linked to the
# simulator's terminal and cardapi3.dll beside the programs.
#   check_installed.sh BUILD_DIR ZTSIM CARDAPI3 CARD_TXT C_COMPILER [TOOLCHAIN_FILE]
set -euo pipefail
build=$1
ztsim=$2
cardapi3=$3
card=$4
compiler=$5
toolchain=${6:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cmake_dir=$here/../cmake
. "$cmake_dir/wine-paths.sh"
# shellcheck source=scripts/ztsim.sh
. "$here/../scripts/ztsim.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/zt examples.XXXXXX")
link=
cleanup() {
    zt_sim_stop
    [ -n "$link" ] && rm -f "$link"
    rm -rf "$work"
}
trap cleanup EXIT
prefix="$work/installed tree"
cmake --install "$build" --prefix "$prefix" >/dev/null
examples=$(find "$prefix" -path '*/examples/CMakeLists.txt' -printf '%h\n' | head -n 1)
[ -n "$examples" ] || { echo "no examples installed in $prefix"; exit 1; }
# The installed CMakeLists.txt builds the examples and nothing of the project's tests.
! grep -Eq 'add_test|ZT_BUILD_TESTS|check_installed' "$examples/CMakeLists.txt" ||
    { echo "the installed CMakeLists.txt carries the project's test logic"; exit 1; }
cp -r "$examples" "$work/src"
cp "$card" "$(dirname "$card")"/*.bmp "$work/"
card_file="$work/$(basename "$card")"

exe=
if [ -n "$toolchain" ]; then exe=.exe; fi
run() {
    if [ -n "$toolchain" ]; then
        CARDAPI3_CARD=$(zt_windows_path "$card_file") WINEPATH="$(zt_windows_path "$prefix/bin")" \
            "$cmake_dir/wine-run.sh" "$@"
    else
        CARDAPI3_CARD=$card_file LD_LIBRARY_PATH="$prefix/lib:$(dirname "$cardapi3")" "$@"
    fi
}

# The simulated reader, and the port string the programs open it by.
zt_sim_start "$ztsim" --cpu 0 --apdu "0:0084000008=01020304050607089000" --mifare
port=$ZT_SIM_PORT
if [ -n "$toolchain" ]; then
    zt_wine_prefix "$build/CMakeCache.txt"
    port=COM9
fi

# Under Wine the port is a link in the prefix, which the first program run
# makes (the program only prints its usage then).
link_com_port() {
    [ -n "$toolchain" ] && [ -z "$link" ] || return 0
    run "$1" >/dev/null 2>&1 || true
    mkdir -p "$ZT_WINEPREFIX/dosdevices"
    link=$ZT_WINEPREFIX/dosdevices/com9
    ln -sfn "$ZT_SIM_PORT" "$link"
}

# Runs the three programs of one build folder and checks what they print.
run_examples() {
    local dir=$1 out
    if [ -n "$toolchain" ]; then
        cp "$cardapi3" "$dir/cardapi3.dll"
        link_com_port "$dir/apdu$exe"
    fi
    out=$(run "$dir/apdu$exe" "$port" 115200)
    echo "$out"
    grep -q '^challenge 0102030405060708' <<<"$out" || { echo "apdu: no challenge"; return 1; }
    # A failure names its code as the header does.
    out=$(run "$dir/apdu$exe" COM0 115200 2>&1) && { echo "apdu: COM0 opened"; return 1; }
    echo "$out"
    grep -q '^ztDevOpen answered -8 ZT_ERR_PARAMETER: a wrong argument' <<<"$out" || { echo "apdu: no name"; return 1; }
    out=$(run "$dir/mifare$exe" "$port" 115200)
    echo "$out"
    grep -q '^value block 5: 120' <<<"$out" || { echo "mifare: no value"; return 1; }
    local photo=$dir/photo.bmp
    [ -n "$toolchain" ] && photo=$(zt_windows_path "$photo")
    out=$(run "$dir/idcard$exe" "$photo")
    echo "$out"
    grep -q '^number  *000000199001020000' <<<"$out" || { echo "idcard: no number"; return 1; }
    cmp -s "$dir/photo.bmp" "$work/photo.bmp" || { echo "idcard: the photo differs"; return 1; }
}

flags=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS=-Wall -Wextra -Werror")
echo "== find_package(ztReader)"
cmake_args=(-S "$work/src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" "${flags[@]}")
if [ -n "$toolchain" ]; then
    cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DztReader_DIR="$prefix/lib/cmake/ztReader")
fi
cmake "${cmake_args[@]}" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
run_examples "$work/cmake-build"

echo "== pkg-config ztReader"
pc_flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
           pkg-config --cflags --libs ztReader)
mkdir -p "$work/pc-build"
for example in apdu mifare idcard; do
    # pkg-config escapes the space of the prefix as a shell would read it.
    eval "\"$compiler\" -Wall -Wextra -Werror \"$work/src/$example.c\" -o \"$work/pc-build/$example$exe\" $pc_flags"
done
run_examples "$work/pc-build"
echo "every example built both ways and ran"
