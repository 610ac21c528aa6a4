#!/usr/bin/env bash
# ztreader's reader subcommands against the simulated reader ztsim, and its
# idcard command against the stand-in cardapi3.
#   demo_check.sh ZTREADER ZTSIM CASE [CARDAPI3_DIR]
# CASE: identity, apdu, cards, first-failure-ends, silent-reader, bad-arguments,
# dp-reader, trace, json-and-quiet; idcard, idcard-failures (these need CARDAPI3_DIR, the folder of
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
    # Every result of 0 or below: its name, English description and Chinese text.
    expect_line '^  ztGetCardStatus\(seat 0\) +0  ZT_RESULT_OK: success \(操作成功\)  status 0x01: a contact card in the card seat$'
    expect_line '^  ztDevClose +0  ZT_RESULT_OK: success \(操作成功\)$'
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
    expect_line '^  ztMifareAuthHex\(key A, sector 1, A0A1A2A3A4A5\) +-29  ZT_ERR_VERIFY: verification failed \(验证失败\)$'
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
    expect_line '^  ztGetCardStatus\(seat 0\) +0  .*status 0x01: a card$'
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

# --json: one JSON object a command on standard output, with every call and
# what the command found; -q: nothing at all, the exit status tells.
json_field() { python3 -c 'import json, sys; o = json.loads(sys.stdin.read()); print(eval(sys.argv[1], {}, o))' "$1" <<<"$OUTPUT"; }

expect_json() {
    local got
    got=$(json_field "$1") || { fail "not one JSON object: $OUTPUT"; return; }
    [[ $got == "$2" ]] || fail "$1 is '$got', expected '$2'"
}

check_json_and_quiet() {
    start_sim --cpu 0 --apdu "0:0084000008=${CHALLENGE}9000" --mifare 11223344 --memory sle4442 --serial JSON0001
    run --json info "$ZT_SIM_PORT" "$BAUD"
    expect_status 0
    expect_json 'serial_number' JSON0001
    expect_json 'card_status["meaning"]' "['a contact card in the card seat', 'a contactless card in the field', 'a memory card in the contact seat']"
    expect_json '[c["name"] for c in calls if c["result"] <= 0]' "['ZT_RESULT_OK', 'ZT_RESULT_OK', 'ZT_RESULT_OK']"
    expect_json 'exit' 0
    [[ $(wc -l <<<"$OUTPUT") == 1 ]] || fail "more than one line"
    run --json apdu "$ZT_SIM_PORT" "$BAUD" 0 0084000008 00B0000010
    expect_json 'responses' "[{'apdu': '0084000008', 'data': '$CHALLENGE', 'sw': '9000'}, {'apdu': '00B0000010', 'data': '', 'sw': '6D00'}]"
    run --json mifare "$ZT_SIM_PORT" "$BAUD" 1 A0A1A2A3A4A5
    expect_status 1
    expect_json 'card["uid"], exit' "('11223344', 1)"
    expect_json '[(c["result"], c["name"], c["description"], c["text"]) for c in calls if c["result"] < 0]' \
        "[(-29, 'ZT_ERR_VERIFY', 'verification failed', '验证失败')]"
    run --json mifare "$ZT_SIM_PORT" "$BAUD" 2 FFFFFFFFFFFF 7 3
    expect_json 'block["number"], value_block' "(8, {'number': 9, 'value': 10})"
    run --json sle4442 "$ZT_SIM_PORT" "$BAUD" FFFFFF 40 C0FFEE42
    expect_json 'attempts_left, read_back["data"]' "(3, 'C0FFEE42')"
    run --json config "$ZT_SIM_PORT" "$BAUD" 16 4
    expect_json 'config' "{'offset': 16, 'data': 'FFFFFFFF'}"
    run -q info "$ZT_SIM_PORT" "$BAUD"
    expect_status 0
    [[ -z $OUTPUT ]] || fail "-q printed something"
    run -q mifare "$ZT_SIM_PORT" "$BAUD" 1 A0A1A2A3A4A5
    expect_status 1
    [[ -z $OUTPUT ]] || fail "-q printed something"
    run -q des 0 1334577 00
    expect_status 1
    [[ -z $OUTPUT ]] || fail "-q printed something"
}

# Bad arguments: exit 2 before anything is opened, and one line on standard
# error that names the argument and says what it should be (nothing on
# standard output). Each case: the arguments, then | and that line.
BAD_ARGUMENTS=(
    "info|ztreader: info: wants PORT \[PARAM\]"
    "info PORT 115200 extra|ztreader: info: wants PORT \[PARAM\]"
    "info /dev/ttyUSB0|ztreader: info: PARAM: the serial port /dev/ttyUSB0 needs its baud rate \(1200, .* or 115200\)"
    "info COM3|ztreader: info: PARAM: the serial port COM3 needs its baud rate"
    "apdu PORT 115200 0|ztreader: apdu: wants PORT PARAM SEAT APDUHEX\.\.\."
    "apdu PORT 115200 0 00zz|ztreader: apdu: APDUHEX '00zz' should be an APDU in pairs of hexadecimal digits"
    "apdu PORT 115200 0 008400000|ztreader: apdu: APDUHEX '008400000' should be"
    "apdu PORT 115200 6 0084000008|ztreader: apdu: SEAT '6' should be 0 \(the card seat\) to 5 \(a SAM seat\)"
    "apdu PORT 115200 256 0084000008|ztreader: apdu: SEAT '256' should be 0"
    "apdu PORT 115200 -1 0084000008|ztreader: apdu: SEAT '-1' should be 0"
    "apdu PORT 115200 0 0084000008 --encrypted|ztreader: apdu: --encrypted: options go before the command"
    "info PORT 115200 --json|ztreader: info: --json: options go before the command"
    "mifare PORT 115200 1 FFFFFFFFFF|ztreader: mifare: KEYHEX 'FFFFFFFFFF' should be a key of 6 bytes: 12 hexadecimal digits"
    "mifare PORT 115200 x FFFFFFFFFFFF|ztreader: mifare: SECTOR 'x' should be a sector from 0 to 39"
    "mifare PORT 115200 40 FFFFFFFFFFFF|ztreader: mifare: SECTOR '40' should be a sector from 0 to 39"
    "mifare PORT 115200 1 FFFFFFFFFFFF 99999999999|ztreader: mifare: VALUE '99999999999' should be a whole number"
    "mifare PORT 115200 1 FFFFFFFFFFFF 1 x|ztreader: mifare: INCREMENT 'x' should be a whole number"
    "sle4442 PORT 115200 FFFF 32 00|ztreader: sle4442: PSCHEX 'FFFF' should be a PSC of 3 bytes: 6 hexadecimal digits"
    "sle4442 PORT 115200 FFFFFF 65536 00|ztreader: sle4442: ADDRESS '65536' should be an address from 0 to 65535"
    "sle4442 PORT 115200 FFFFFF 0 0|ztreader: sle4442: DATAHEX '0' should be 1 to 256 bytes"
    "config PORT 115200 0 0|ztreader: config: LENGTH '0' should be a length from 1 to 65536"
    "usb extra|ztreader: usb: takes no arguments"
    "idcard|ztreader: idcard: wants PHOTOPATH"
    "idcard photo.bmp extra|ztreader: idcard: wants PHOTOPATH"
    "--encrypted|ztreader: no COMMAND after the options"
    "--trace|ztreader: --trace: wants the FILE the frames go to"
    "--frobnicate info PORT 115200|ztreader: --frobnicate: no such option"
    "--json des 1 133457799BBCDFF1 0123456789ABCDEF|ztreader: des: --json: only for the commands that report"
    "des x 133457799BBCDFF1 0123456789ABCDEF|ztreader: des: MODE 'x' should be 0, 1, 16 or 17"
    "des 1 1334577|ztreader: des: wants MODE KEYHEX DATAHEX"
    "bin2hex 1G|ztreader: bin2hex: HEX '1G' should be pairs of hexadecimal digits"
    "frobnicate|ztreader: unknown command 'frobnicate'"
)

check_bad_arguments() {
    local case err out
    local -a args
    err=$(mktemp)
    for case in "${BAD_ARGUMENTS[@]}"; do
        read -ra args <<<"${case%%|*}"
        printf '$ ztreader %s\n' "${args[*]}"
        out=$(timeout "$LIMIT_S" "$ZTREADER" "${args[@]}" 2>"$err")
        STATUS=$?
        OUTPUT=$(cat "$err")
        printf '%s\n(exit %d)\n' "$OUTPUT" "$STATUS"
        expect_status 2
        [[ -z $out ]] || fail "standard output is not empty: $out"
        [[ $(wc -l <"$err") == 1 ]] || fail "not one line on standard error"
        expect_line "^${case#*|}"
    done
    rm -f "$err"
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
identity | apdu | cards | first-failure-ends | silent-reader | bad-arguments | dp-reader | trace | json-and-quiet | idcard | idcard-failures)
    "check_${CASE//-/_}"
    ;;
*)
    echo "unknown case $CASE" >&2
    exit 2
    ;;
esac
((FAILURES == 0)) && echo "PASSED: $CASE" || echo "$FAILURES check(s) failed in $CASE"
((FAILURES == 0))
