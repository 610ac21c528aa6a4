#!/usr/bin/env bash
# The PC/SC driver in a private pcscd, driven by pyscard, pcsc_scan and OpenSC:
# a ztsim reader of each generation on a pseudo-terminal, both in one pcscd
# through a reader.conf file (scripts/pcsc_common.sh). Needs root.
#
#   scripts/pcsc_check.sh BUILD_DIR
#
# The last line is "N passed, N failed".
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/pcsc_common.sh"
pcsc_setup pcsc_check "${1:-}" opensc-tool

# A 261-byte APDU (Lc 255 and Le) for the RP card, a 255-byte one for the DP card.
RP_LONG=00D60000FF$(printf 'AA%.0s' {1..255})00
DP_LONG=00D60000FA$(printf 'AA%.0s' {1..250})

# What the person types on the pads, and the PIN blocks the cards take
# (pcsc_session.py's PIN cases).
read -r -a PIN_WORDS <<<"$(session sim-words)"
read -r -a OPENSC_WORDS <<<"$(session opensc-words)"
start_sim rp --serial ZTPCSC0000000042 --cpu 0 --apdu 0:0084000008=11223344556677889000 \
    --log "$SCRATCH/rp.peripherals" "${PIN_WORDS[@]}" "${OPENSC_WORDS[@]}" \
    --apdu "0:$RP_LONG=$(printf 'BB%.0s' {1..256})9000" \
    --cpu 2=3B021450 --apdu 2:0084000004=A1A2A3A49000 --mifare 11223344 || exit 1
RP_PORT=$PORT
start_sim dp --dp --cpu 0=3B808131FE458B --apdu 0:00A4040002A0A1=6A82 \
    --apdu 0:0084000004=CAFEBABE9000 --apdu "0:$DP_LONG=$(printf 'CC%.0s' {1..252})9000" \
    --mifare 04A1B2C3,4k --log "$SCRATCH/dp.peripherals" "${PIN_WORDS[@]}" || exit 1
DP_PORT=$PORT

# The driver's frame trace, checked for PINs in clear.
start_pcscd "$RP_PORT" "$DP_PORT" "ZTREADER_TRACE=$SCRATCH/trace.log"
wait_for_readers
listed=$?
session readers
result "readers: both readers with their slots in one pcscd" $((listed | $?))

scan=$(PCSCLITE_CSOCK_NAME=$SCRATCH/run/pcscd.comm timeout 20 pcsc_scan -r 2>&1)
echo "$scan"
grep -q "ztReader RP 00 00" <<<"$scan" && grep -q "ztReader DP 01 01" <<<"$scan"
result "pcsc_scan -r lists the slots" $?

session contact
result "contact cards: ATR and APDUs on both generations, a SAM seat" $?
session protocols
result "protocol choice from the ATR" $?
session long-apdus "$RP_LONG" "$DP_LONG"
result "long APDUs up to each generation's limit; a longer one refused" $?
session mifare
result "Mifare pseudo-APDUs: UID, keys, authentication, read, update, wrong key" $?
session removal "$SCRATCH/rp.control" "$SCRATCH/dp.control"
result "card removal and insertion, contact and field" $?

# Two applications at once, on two slots of one reader; started without a
# subshell, so that a signal's clean-up stops them by their PIDs too.
PCSCLITE_CSOCK_NAME=$SCRATCH/run/pcscd.comm "$PYTHON" "$SESSION" busy 3 contact &
first=$!
PCSCLITE_CSOCK_NAME=$SCRATCH/run/pcscd.comm "$PYTHON" "$SESSION" busy 3 field &
second=$!
PIDS+=("$first" "$second")
wait "$first"
one=$?
wait "$second"
two=$?
PIDS=("${PIDS[@]:0:${#PIDS[@]}-2}")  # both ended and were waited for
result "two applications at once on two slots" $((one | two))

# PC/SC Part 10: the PIN pads, the properties and the escapes.
session features
result "Part 10 feature list on the slots where each feature applies" $?
session properties
result "PIN and TLV properties: LCD, PIN sizes, firmware text" $?
session pin-pad "$SCRATCH/rp.peripherals" "$SCRATCH/dp.peripherals"
result "PIN verification and change on the pads: formats, cancel, time-out, bad structures" $?
session escapes "$SCRATCH/rp.peripherals" "$SCRATCH/dp.peripherals"
result "escapes reach the beeper, LEDs, LCD, voice and backlight" $?
# OpenSC as a client: the PIN pads in its reader list, and its own PIN pad
# path on the RP card (pcsc_session.py's opensc-words): opensc-explorer's
# VERIFY without a PIN, and pkcs15-tool's PIN verification with the pad, on
# OpenSC's default card driver.
cat >"$SCRATCH/opensc.conf" <<'CONF'
app default {
    enable_default_driver = true;
    reader_driver pcsc {
        enable_pinpad = true;
    }
}
CONF
opensc() { PCSCLITE_CSOCK_NAME=$SCRATCH/run/pcscd.comm OPENSC_CONF=$SCRATCH/opensc.conf timeout 60 "$@"; }
listing=$(opensc opensc-tool --list-readers 2>&1)
echo "$listing"
grep -qE "PIN pad +ztReader RP 00 00" <<<"$listing" && grep -qE "PIN pad +ztReader DP 01 00" <<<"$listing" &&
    ! grep -qE "PIN pad +ztReader RP 00 02" <<<"$listing"
result "opensc-tool --list-readers shows the PIN pads" $?
index=$(awk '/ztReader RP 00 00/ {print $1}' <<<"$listing")
explorer=$(printf 'verify CHV9\n' | opensc opensc-explorer -r "${index:-0}" 2>&1)
echo "$explorer"
grep -q "Code correct" <<<"$explorer"
result "OpenSC's PIN pad path: opensc-explorer verify CHV9 on the pad" $?
opensc pkcs15-tool --verify-pin --auth-id 01 --use-pinpad
right=$?
wrong=$(opensc pkcs15-tool --verify-pin --auth-id 01 --use-pinpad 2>&1)
echo "$wrong"
((right == 0)) && grep -q "PIN code or key incorrect" <<<"$wrong"
result "OpenSC's PIN pad path: pkcs15-tool --verify-pin --use-pinpad, the right PIN and a wrong one" $?

session secrets "$SCRATCH/trace.log" "$SCRATCH/pcscd.log"
result "no PIN in clear in the frame trace or pcscd's APDU log" $?

stop_all
echo "$PASSED passed, $FAILED failed"
((FAILED == 0))
