#!/usr/bin/env bash
# Builds the library natively and shows it at work through the ztreader
# command-line program, which uses only the public C interface of
# libztReader.so: first the utilities, then a session with a simulated RP
# reader and a short one with a DP reader (ztsim on a pseudo-terminal, opened
# as a serial port), and an identity card read through the stand-in cardapi3
# library. Installs the build
# tools when they are missing (as root or with sudo). Every step is checked;
# the last line says whether all of them did what they should.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$(pwd)
. scripts/common.sh
. scripts/ztsim.sh
trap zt_sim_stop EXIT

BUILD=$ROOT/build/demo
zt_ensure_packages cmake ninja-build g++ pkg-config libhidapi-dev nlohmann-json3-dev

zt_log "building libztReader.so, ztreader, the simulated reader ztsim and the stand-in libcardapi3.so"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_BUILD_TESTS=OFF -DZT_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --parallel "$(zt_jobs)" --target ztreader ztsim cardapi3 -- --quiet
ZTREADER=$BUILD/tools/ztreader
ZTSIM=$BUILD/tools/ztsim/ztsim
CARDAPI3_DIR=$BUILD/sim/cardapi3

STEPS=0
FAILED=()

show_line() {
    local arg line='$ ztreader'
    for arg in "$@"; do
        [[ -z $arg || $arg == *[[:space:]]* ]] && line+=" \"$arg\"" || line+=" $arg"
    done
    printf '\n%s\n' "$line"
}

# Runs one ztreader command and checks its exit status: 0, or the one given
# first as --expect-exit=N (1 for a request that the library must refuse).
step() {
    local expected=0 status=0
    if [[ $1 == --expect-exit=* ]]; then
        expected=${1#--expect-exit=}
        shift
    fi
    show_line "$@"
    "$ZTREADER" "$@" || status=$?
    STEPS=$((STEPS + 1))
    if ((status != expected)); then
        echo "!! exit status $status, expected $expected"
        FAILED+=("ztreader $*")
    elif ((expected != 0)); then
        echo "(exit status $status, as expected)"
    fi
}

zt_log "result codes and their texts (the Chinese set is GBK, shown here as UTF-8)"
step codes

zt_log "DES and triple DES (ztEntrdes_HEX)"
step des 1 133457799BBCDFF1 0123456789ABCDEF
step des 0 133457799BBCDFF1 85E813540F0AB405
step des 17 0123456789ABCDEFFEDCBA9876543210 0011223344556677
step des 16 0123456789ABCDEFFEDCBA9876543210 "$("$ZTREADER" des 17 0123456789ABCDEFFEDCBA9876543210 0011223344556677)"

zt_log "hexadecimal conversions (HexToBin skips non-digits; BinToHex writes upper case)"
step hex2bin "01 ab:CD ef"
step bin2hex 01 ab CDEF

zt_log "a rejected request: a 15-digit DES key"
step --expect-exit=1 des 1 133457799BBCDFF 0123456789ABCDEF

# ---- a reader session against the simulator

BAUD=115200
SELECT_PSE=00A404000E315041592E5359532E444446303100  # SELECT "1PAY.SYS.DDF01"
PSE_FCI=6F1A840E315041592E5359532E4444463031A5088801015F2D027A689000
GET_CHALLENGE=0084000008
CHALLENGE=9F3A51C07E2B6D18

SIM_OPTIONS=(
    --device-version "ZT-RP SIM V1.00" --serial "ZTSIM-DEMO-0001" --remark "ZTREADERRP demo reader"
    --cpu 0 --apdu "0:$SELECT_PSE=$PSE_FCI" --apdu "0:$GET_CHALLENGE=${CHALLENGE}9000"
    --mifare 04A1B2C3 --memory sle4442
)

reader_session() {
    local PORT=$1
    echo "ztsim serves the reader on $PORT; ztreader opens it as a serial port at $BAUD baud"

    zt_log "the reader: version, serial number, remark (it must begin with ZTREADERRP) and card status"
    step info "$PORT" "$BAUD"

    zt_log "the CPU card: reset, SELECT of the payment directory, GET CHALLENGE"
    step apdu "$PORT" "$BAUD" 0 "$SELECT_PSE" "$GET_CHALLENGE"

    zt_log "the Mifare card: open it, authenticate sector 1 with key A, read block 4, value block 5: 100 + 25"
    step mifare "$PORT" "$BAUD" 1 FFFFFFFFFFFF 100 25

    zt_log "a rejected request: a key A the Mifare card does not hold"
    step --expect-exit=1 mifare "$PORT" "$BAUD" 1 A0A1A2A3A4A5

    zt_log "the SLE4442 card: error counter, read, present the PSC, write 4 bytes at address 32, read back"
    step sle4442 "$PORT" "$BAUD" FFFFFF 32 C0FFEE42

    zt_log "the reader's configuration area: the first 32 bytes"
    step config "$PORT" "$BAUD" 0 32

    zt_log "the same APDUs again, now over the encrypted channel (ztDevSetTransferMode 1)"
    step --encrypted apdu "$PORT" "$BAUD" 0 "$SELECT_PSE" "$GET_CHALLENGE"

    zt_log "the frame trace of a Mifare session: every frame, the key's frames masked"
    local trace
    trace=$(mktemp)
    step --trace "$trace" mifare "$PORT" "$BAUD" 1 FFFFFFFFFFFF
    sed 's/^/    /' "$trace"
    if ! grep -q '(masked)$' "$trace"; then
        FAILED+=("the trace masks the authentication")
    fi
    rm -f "$trace"
}

zt_log "starting ztsim: an RP reader with a CPU card in seat 0, a Mifare Classic 1K card and an SLE4442 card"
if zt_sim_start "$ZTSIM" "${SIM_OPTIONS[@]}"; then
    reader_session "$ZT_SIM_PORT"
else
    STEPS=$((STEPS + 1))
    FAILED+=("starting ztsim")
fi

zt_log "stopping ztsim"
zt_sim_stop

# ---- a reader of the older DP generation

DP_SIM_OPTIONS=(
    --dp --device-version "DP-SIM V1.00" --serial "ZTDPSIM-DEMO-01"
    --cpu 0 --apdu "0:$GET_CHALLENGE=${CHALLENGE}9000" --mifare 04A1B2C3
)

zt_log "starting ztsim --dp: a DP reader with a CPU card in seat 0 and a Mifare Classic 1K card"
if zt_sim_start "$ZTSIM" "${DP_SIM_OPTIONS[@]}"; then
    zt_log "the DP reader: found once the RP probe stays unanswered; it has no remark"
    step info "$ZT_SIM_PORT" "$BAUD"
    zt_log "the CPU card: the library runs the card's block protocol itself"
    step apdu "$ZT_SIM_PORT" "$BAUD" 0 "$GET_CHALLENGE"
    zt_log "the Mifare card through the reader's contactless front-end"
    step mifare "$ZT_SIM_PORT" "$BAUD" 1 FFFFFFFFFFFF 100 25
else
    STEPS=$((STEPS + 1))
    FAILED+=("starting ztsim --dp")
fi
zt_sim_stop

# ---- an identity card through the stand-in cardapi3

SAMPLE_CARD=$ROOT/sim/cardapi3/sample/card.txt
IDCARD_DIR=$(mktemp -d)
trap 'zt_sim_stop; rm -rf "$IDCARD_DIR"' EXIT

zt_log "an identity card: the stand-in libcardapi3.so (found through LD_LIBRARY_PATH) serves the card"
echo "that $SAMPLE_CARD describes (CARDAPI3_CARD names it); the photo goes to \$TMPDIR/image.bmp"
echo "and is copied to the path given"
LD_LIBRARY_PATH=$CARDAPI3_DIR CARDAPI3_CARD=$SAMPLE_CARD TMPDIR=$IDCARD_DIR step idcard "$IDCARD_DIR/photo.bmp"
STEPS=$((STEPS + 1))
if cmp -s "$IDCARD_DIR/photo.bmp" "$ROOT/sim/cardapi3/sample/photo.bmp"; then
    echo "(the copy holds the sample photo's $(wc -c <"$IDCARD_DIR/photo.bmp") bytes)"
else
    echo "!! the copied photo differs from the sample photo"
    FAILED+=("the copied photo")
fi

zt_log "a refused request: without the library on the loader's path ztIDCardOpen answers 30"
CARDAPI3_CARD=$SAMPLE_CARD step --expect-exit=1 idcard "$IDCARD_DIR/photo.bmp"

if ((${#FAILED[@]} == 0)); then
    zt_log "demo finished: all $STEPS steps did what they should"
else
    zt_log "demo FAILED: ${#FAILED[@]} of $STEPS steps went wrong:"
    printf '    %s\n' "${FAILED[@]}"
    exit 1
fi
