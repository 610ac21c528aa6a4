#!/usr/bin/env bash
# The PC/SC driver in a private pcscd, driven by pyscard and pcsc_scan:
# a ztsim reader of each generation on a pseudo-terminal, both in one pcscd
# through a reader.conf file (scripts/pcsc_common.sh). Needs root.
#
#   scripts/pcsc_check.sh BUILD_DIR
#
# The last line is "N passed, N failed".
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/pcsc_common.sh"
pcsc_setup pcsc_check "${1:-}"

# A 261-byte APDU (Lc 255 and Le) for the RP card, a 255-byte one for the DP card.
RP_LONG=00D60000FF$(printf 'AA%.0s' {1..255})00
DP_LONG=00D60000FA$(printf 'AA%.0s' {1..250})

start_sim rp --serial ZTPCSC0000000042 --cpu 0 --apdu 0:0084000008=11223344556677889000 \
    --apdu "0:$RP_LONG=$(printf 'BB%.0s' {1..256})9000" \
    --cpu 2=3B021450 --apdu 2:0084000004=A1A2A3A49000 --mifare 11223344 || exit 1
RP_PORT=$PORT
start_sim dp --dp --cpu 0=3B808131FE458B --apdu 0:00A4040002A0A1=6A82 \
    --apdu 0:0084000004=CAFEBABE9000 --apdu "0:$DP_LONG=$(printf 'CC%.0s' {1..252})9000" \
    --mifare 04A1B2C3,4k || exit 1
DP_PORT=$PORT

start_pcscd "$RP_PORT" "$DP_PORT"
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

stop_all
echo "$PASSED passed, $FAILED failed"
((FAILED == 0))
