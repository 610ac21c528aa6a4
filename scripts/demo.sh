#!/usr/bin/env bash
# Builds the library natively and shows it at work through the ztreader
# command-line program, which uses only the public C interface of
# libztReader.so. Installs the build tools when they are missing (as root or
# with sudo).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$(pwd)
. scripts/common.sh

BUILD=$ROOT/build/demo
zt_ensure_packages cmake ninja-build g++ pkg-config libhidapi-dev

zt_log "building libztReader.so and ztreader"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_BUILD_TESTS=OFF -DZT_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --parallel "$(zt_jobs)" --target ztreader -- --quiet
ZTREADER=$BUILD/tools/ztreader

show() {
    local arg line='$ ztreader'
    for arg in "$@"; do
        [[ $arg == *[[:space:]]* ]] && line+=" \"$arg\"" || line+=" $arg"
    done
    printf '\n%s\n' "$line"
    "$ZTREADER" "$@"
}

zt_log "result codes and their texts (the Chinese set is GBK, shown here as UTF-8)"
show codes

zt_log "DES and triple DES (ztEntrdes_HEX)"
show des 1 133457799BBCDFF1 0123456789ABCDEF
show des 0 133457799BBCDFF1 85E813540F0AB405
show des 17 0123456789ABCDEFFEDCBA9876543210 0011223344556677
show des 16 0123456789ABCDEFFEDCBA9876543210 "$("$ZTREADER" des 17 0123456789ABCDEFFEDCBA9876543210 0011223344556677)"

zt_log "hexadecimal conversions (HexToBin skips non-digits; BinToHex writes upper case)"
show hex2bin "01 ab:CD ef"
show bin2hex 01 ab CDEF

zt_log "a rejected request: a 15-digit DES key"
show des 1 133457799BBCDFF 0123456789ABCDEF || true

# Reader demos against the device simulators (ztsim on a pseudo-terminal,
# opened through the public API) go here.

zt_log "done"
