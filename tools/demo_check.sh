#!/usr/bin/env bash
# ztreader's reader subcommands against the simulated reader ztsim, and its
# idcard command against the stand-in cardapi3.
#   demo_check.sh ZTREADER ZTSIM CASE [CARDAPI3_DIR]
# CASE: identity, apdu, cards, first-failure-ends, silent-reader, bad-arguments,
# dp-reader, trace; idcard, idcard-failures (these need CARDAPI3_DIR, the folder of
# libcardapi3.so).
# Prints what it ran and why it failed; exits 0 when the case holds.
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/ztsim.sh
. "$HERE/../scripts/ztsim.sh"
trap zt_sim_stop EXIT

ZTREADER=$1
ZTSIM=$2
CASE=$3
CARDAPI3_DIR=${4:-}
BAUD=115200
VERSION="CHECK V9.87"
REMARK="ZTREADERRP check remark"
CHALLENGE=0102030405060708
# A hang of the library past its own time-outs must fail the case, not the run.
LIMIT_S=30

OUTPUT=
STATUS=0
FAILURES=0

run() {
    printf '$ ztreader %s\n' "$*"
    OUTPUT=$(timeout "$LIMIT_S" "$ZTREADER" "$@" 2>&1)
    STATUS=$?
    printf '%s\n(exit %d)\n' "$OUTPUT" "$STATUS"
}

fail() {
    echo "FAILED: $*"
    FAILURES=$((FAILURES + 1))
}

expect_status() { [[ $STATUS == "$1" ]] || fail "exit status $STATUS, expected $1"; }
expect_line() { grep -Eq -- "$1" <<<"$OUTPUT" || fail "no line matches /$1/"; }
expect_no_line() { ! grep -Eq -- "$1" <<<"$OUTPUT" || fail "a line matches /$1/"; }

start_sim() { zt_sim_start "$ZTSIM" "$@" || { echo "FAILED: ztsim did not start"; exit 1; }; }

check_identity() {
    start_sim --device-version "$VERSION" --remark "$REMARK" --cpu 0
    run info "$ZT_SIM_PORT" "$BAUD"
    expect_status 0
    expect_line "^  ztDevGetHardwareVer +${#VERSION}  \"$VERSION\"$"
    expect_line "^  ztDevGetRemark +${#REMARK}  \"$REMARK\"$"
    expect_line '^  ztGetCardStatus\(seat 0\) +0  .*status 0x'
    expect_line '^  ztDevClose +0 '
}

check_apdu() {
    start_sim --cpu 0 --apdu "0:0084000008=${CHALLENGE}9000"
    local option
    for option in "" --encrypted; do
        run ${option:+"$option"} apdu "$ZT_SIM_PORT" "$BAUD" 0 0084000008 "00 B0 00 00 10"
        expect_status 0
        expect_line '^  ztSmartCardReset_HEX\(seat 0\) +[1-9][0-9]*  ATR [0-9A-F]+$'
        expect_line "^  ztSmartCardCommand_HEX\(seat 0, 0084000008\) +20  data $CHALLENGE  SW 9000$"
        # Anything not scripted: the simulated card's "instruction not supported".
        expect_line '^  ztSmartCardCommand_HEX\(seat 0, 00B0000010\) +4  SW 6D00$'
    done
    expect_line '^  ztDevSetTransferMode\(1 = encrypted\) +0 '
}

# What the card commands deliver: the value after the increment, the bytes
# written, the configuration bytes with their offsets.
check_cards() {
    start_sim --mifare 11223344 --memory sle4442
    run mifare "$ZT_SIM_PORT" "$BAUD" 2 FFFFFFFFFFFF -7 20
    expect_status 0
    expect_line '^  ztMifareRead\(block 8\) +16  (00 ){15}00$'
    expect_line '^  ztMifareReadVal\(block 9\) +16  value 13$'
    run sle4442 "$ZT_SIM_PORT" "$BAUD" FFFFFF 40 C0FFEE42
    expect_status 0
    expect_line '^  ztRead4442\(40, 4\) +4  FF FF FF FF$'
    expect_line '^  ztRead4442\(40, 4\) +4  C0 FF EE 42$'
    run config "$ZT_SIM_PORT" "$BAUD" 16 20
    expect_status 0
    expect_line '^  ztDevReadConfig\(16, 20\) +20  20 bytes$'
    expect_line '^      0010: (FF ){15}FF$'
    expect_line '^      0020: FF FF FF FF$'
}

# A library error is printed with its code and ends the subcommand there.
check_first_failure_ends() {
    start_sim --mifare 11223344
    run mifare "$ZT_SIM_PORT" "$BAUD" 1 A0A1A2A3A4A5
    expect_status 1
    expect_line '^  ztOpenCard_EXT\(0x52\) +4  UID 11223344 '
    expect_line '^  ztMifareAuthHex\(key A, sector 1, A0A1A2A3A4A5\) +-[0-9]+  [^ ]'
    expect_no_line 'ztMifareRead'
    expect_line '^  ztDevClose +0 '
}

check_silent_reader() {
    start_sim --silent
    run info "$ZT_SIM_PORT" "$BAUD"
    expect_status 1
    expect_line '^  ztDevOpen\(".*", "115200"\) +-[0-9]+  [^ ]'
    expect_no_line 'ztDevGetHardwareVer'
}

# A reader of the older DP generation: found after the RP probe stays
# unanswered; the remark it does not have is shown without failing.
check_dp_reader() {
    start_sim --dp --device-version "DP $VERSION" --cpu 0 --apdu "0:0084000008=${CHALLENGE}9000" --mifare 11223344 \
        --memory sle4442
    run info "$ZT_SIM_PORT" "$BAUD"
    expect_status 0
    expect_line "^  ztDevGetHardwareVer +$((${#VERSION} + 3))  \"DP $VERSION\"$"
    expect_line '^  ztDevGetRemark +-23 '
    expect_line '^  ztGetCardStatus\(seat 0\) +0  .*status 0x01$'
    run apdu "$ZT_SIM_PORT" "$BAUD" 0 0084000008
    expect_status 0
    expect_line "^  ztSmartCardCommand_HEX\(seat 0, 0084000008\) +20  data $CHALLENGE  SW 9000$"
    # The value must stay inside the unsigned range the DP readers check.
    run mifare "$ZT_SIM_PORT" "$BAUD" 2 FFFFFFFFFFFF 100 20
    expect_status 0
    expect_line '^  ztMifareReadVal\(block 9\) +0  .*value 120$'
    run sle4442 "$ZT_SIM_PORT" "$BAUD" FFFFFF 40 C0FFEE42
    expect_status 0
    expect_line '^  ztRead4442\(40, 4\) +4  C0 FF EE 42$'
    run config "$ZT_SIM_PORT" "$BAUD" 0 16
    expect_status 1
    expect_line '^  ztDevReadConfig\(0, 16\) +-23 '
}

# The frame trace: every frame as a line, the frames that carry a PIN, key,
# PSC or the channel's challenge by their length only; a trace file that
# cannot be opened changes nothing.
check_trace() {
    start_sim --mifare 11223344 --memory sle4442 --cpu 0 --apdu "0:0084000008=${CHALLENGE}9000"
    local trace
    trace=$(mktemp)
    run --trace "$trace" mifare "$ZT_SIM_PORT" "$BAUD" 2 FFFFFFFFFFFF
    expect_status 0
    run --trace "$trace" sle4442 "$ZT_SIM_PORT" "$BAUD" FFFFFF 40 C0FFEE42
    expect_status 0
    run --trace "$trace" --encrypted apdu "$ZT_SIM_PORT" "$BAUD" 0 0084000008
    expect_status 0
    OUTPUT=$(cat "$trace")
    rm -f "$trace"
    # The device-information request of the open (code 00 97) and answers,
    # byte by byte.
    expect_line '^[0-9]+ [^ ]+ > 8 02 00 03 00 97 [0-9A-F]{2} [0-9A-F]{2} 03$'
    expect_line '^[0-9]+ [^ ]+ < [0-9]+ 02( [0-9A-F]{2})+$'
    expect_line '^[0-9]+ [^ ]+ [<>] [0-9]+ \(masked\)$'
    # Mifare authentication, PSC verification and the challenge never appear:
    # no request frame (02, length, code) carries their codes.
    expect_no_line '^[0-9]+ [^ ]+ > [0-9]+ 02 [0-9A-F]{2} [0-9A-F]{2} (C1 5F|C0 45|00 63)( |$)'
    run --trace /nonexistent-folder/trace.log info "$ZT_SIM_PORT" "$BAUD"
    expect_status 0
    expect_line '^  ztDevGetHardwareVer '
}

# Bad arguments: exit 2 before anything is opened.
BAD_ARGUMENTS=(
    "info"
    "info PORT 115200 extra"
    "apdu PORT 115200 0"
    "apdu PORT 115200 0 008400000"
    "apdu PORT 115200 256 0084000008"
    "mifare PORT 115200 1 FFFFFFFFFF"
    "mifare PORT 115200 x FFFFFFFFFFFF"
    "mifare PORT 115200 1 FFFFFFFFFFFF 99999999999"
    "sle4442 PORT 115200 FFFF 32 00"
    "sle4442 PORT 115200 FFFFFF 65536 00"
    "config PORT 115200 0 0"
    "usb extra"
    "--encrypted"
    "idcard"
    "idcard photo.bmp extra"
)

check_bad_arguments() {
    local line
    local -a args
    for line in "${BAD_ARGUMENTS[@]}"; do
        read -ra args <<<"$line"
        run "${args[@]}"
        expect_status 2
        expect_no_line 'ztDevOpen|ztIDCardOpen'
    done
}

# ---- idcard, against the stand-in

IDCARD_DIR=
idcard_setup() {
    [[ -n $CARDAPI3_DIR ]] || { echo "FAILED: no CARDAPI3_DIR given"; exit 1; }
    IDCARD_DIR=$(mktemp -d)
    trap 'zt_sim_stop; rm -rf "$IDCARD_DIR"' EXIT
    printf 'BM demo_check photo' >"$IDCARD_DIR/face.bmp"
    export CARDAPI3_CARD=$IDCARD_DIR/card.txt TMPDIR=$IDCARD_DIR
}

describe_card() { printf '%s\n' "$@" >"$IDCARD_DIR/card.txt"; }

check_idcard() {
    idcard_setup
    describe_card "name = 李四" "sex = 女" "birth = 20000229" "number = 00000020000229000X" \
        "start = 20200101" "end = 长期" "photo = face.bmp"
    LD_LIBRARY_PATH=$CARDAPI3_DIR run idcard "$IDCARD_DIR/copy.bmp"
    expect_status 0
    expect_line '^  ztIDCardOpen +0  done$'
    expect_line '^  ztIDCardQueryName +4  "李四"$'
    expect_line '^  ztIDCardQuerySex +2  "女"$'
    expect_line '^  ztIDCardQueryNation +0  ""$'
    expect_line '^  ztIDCardQueryBirth +14  "2000年02月29日"$'
    expect_line '^  ztIDCardQueryNumber +18  "00000020000229000X"$'
    expect_line '^  ztIDCardQueryExpireDay +15  "2020.01.01-长期"$'
    expect_line '^ +1  photo copied$'
    expect_line '^  ztIDCardClose +0  done$'
    cmp -s "$IDCARD_DIR/face.bmp" "$IDCARD_DIR/copy.bmp" || fail "the copy is not the photo"
}

# Each failure is printed with its value and ends the reading; the reader is still closed.
check_idcard_failures() {
    idcard_setup
    describe_card "name = X" "read = 5" "error = 无卡"
    run idcard "$IDCARD_DIR/copy.bmp"
    expect_status 1
    expect_line '^  ztIDCardOpen +30  cardapi3 or its function not found$'
    expect_no_line 'ztIDCardRead'

    LD_LIBRARY_PATH=$CARDAPI3_DIR run idcard "$IDCARD_DIR/copy.bmp"
    expect_status 1
    # No valid data yet, so no error text either.
    expect_line '^  ztIDCardRead +5 *$'
    expect_no_line 'ztIDCardQuery'
    expect_line '^  ztIDCardClose +0  done$'

    describe_card "name = X"
    LD_LIBRARY_PATH=$CARDAPI3_DIR run idcard "$IDCARD_DIR/no/such/folder/copy.bmp"
    expect_status 1
    expect_line '^  ztIDCardQueryName +1  "X"$'
    expect_line '^ +0  photo not copied$'
    expect_line '^  ztIDCardClose +0  done$'
}

case $CASE in
identity | apdu | cards | first-failure-ends | silent-reader | bad-arguments | dp-reader | trace | idcard | idcard-failures)
    "check_${CASE//-/_}"
    ;;
*)
    echo "unknown case $CASE" >&2
    exit 2
    ;;
esac
((FAILURES == 0)) && echo "PASSED: $CASE" || echo "$FAILURES check(s) failed in $CASE"
((FAILURES == 0))
