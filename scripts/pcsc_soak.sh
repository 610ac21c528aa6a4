#!/usr/bin/env bash
# A soak of the PC/SC driver in a private pcscd (scripts/pcsc_common.sh):
# an RP and a DP ztsim reader, applications on both at once (an APDU loop on
# each contact seat, a Mifare loop on each field, pcsc_scan -r again and
# again), cards taken out and put back through the simulators' control, and
# device faults (late, silent, short, wrong check), one at a time on each
# reader, each told a pause after the last one met its command. Every
# answer an application gets is checked against the card script
# (tests/pcsc/pcsc_soak.py). Needs root.
#
#   scripts/pcsc_soak.sh BUILD_DIR
#
# With a driver built with AddressSanitizer (ZT_SANITIZE=ON) pcscd, which is
# not, gets the sanitizers' runtime preloaded, and any report fails the run.
# ZT_SOAK_SECONDS (default 120) bounds the applications' time,
# ZT_SOAK_FAULT_MS (default 2000) sets a reader's pause after a fault met its
# command before the next is told, and
# ZT_SOAK_SEED repeats a run's choices. Prints the counts (APDUs, faults,
# moves, mismatches); the last line is "N passed, N failed".
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/pcsc_common.sh"
pcsc_setup pcsc_soak "${1:-}"
SOAK=$PCSC_ROOT/tests/pcsc/pcsc_soak.py
: "${ZT_SOAK_SECONDS:=120}" "${ZT_SOAK_FAULT_MS:=2000}" "${ZT_SOAK_SEED:=$RANDOM}"
# The simulators outlive the applications, their moves and the last checks.
ZT_PCSC_LIFETIME_MS=$(((ZT_SOAK_SECONDS + 300) * 1000))
BEGIN=$SECONDS
# Thousands of APDUs a second: pcscd logs cards coming and going, not each APDU.
PCSCD_LOG=--info

soak() {
    PCSCLITE_CSOCK_NAME=$SCRATCH/run/pcscd.comm PYTHONDONTWRITEBYTECODE=1 "$PYTHON" "$SOAK" "$@"
}

SANITIZER_ENV=()
if readelf -d "$DRIVER" 2>/dev/null | grep -q 'NEEDED.*libasan'; then
    # Reports go to pcscd's log; the first one stops pcscd.
    SANITIZER_ENV=("LD_PRELOAD=$(gcc -print-file-name=libasan.so)" "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1"
                   "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
fi

mapfile -t RP_CARDS < <(soak script rp)
mapfile -t DP_CARDS < <(soak script dp)
start_sim rp "${RP_CARDS[@]}" || exit 1
RP_PORT=$PORT
start_sim dp "${DP_CARDS[@]}" || exit 1
DP_PORT=$PORT
start_pcscd "$RP_PORT" "$DP_PORT" "${SANITIZER_ENV[@]}"
wait_for_readers
result "readers: both readers with their slots in one pcscd" $?
((FAILED == 0)) || { echo "$PASSED passed, $FAILED failed"; exit 1; }

echo "soak: $ZT_SOAK_SECONDS s, $ZT_SOAK_FAULT_MS ms between a reader's faults, seed $ZT_SOAK_SEED"
APPS=(contact-rp contact-dp field-rp field-dp scan faults)
declare -A APP_PID=()
start_app() {
    local name=$1
    shift
    soak "$@" >"$SCRATCH/$name.out" 2>&1 &
    APP_PID[$name]=$!
    PIDS+=($!)
}
start_app contact-rp contact rp "$SCRATCH/rp" "$ZT_SOAK_SECONDS" $((ZT_SOAK_SEED + 1))
start_app contact-dp contact dp "$SCRATCH/dp" "$ZT_SOAK_SECONDS" $((ZT_SOAK_SEED + 2))
start_app field-rp field rp "$SCRATCH/rp" "$ZT_SOAK_SECONDS" $((ZT_SOAK_SEED + 3))
start_app field-dp field dp "$SCRATCH/dp" "$ZT_SOAK_SECONDS" $((ZT_SOAK_SEED + 4))
start_app scan scan "$ZT_SOAK_SECONDS"
start_app faults faults "$ZT_SOAK_SECONDS" "$ZT_SOAK_FAULT_MS" "$ZT_SOAK_SEED" "$SCRATCH/rp" "$SCRATCH/dp"

# A loop ends at its time, or within its bounds for a reconnection and a
# card move after it; one still running well past them has hung.
ended=0
limit=$((SECONDS + ZT_SOAK_SECONDS + 120))
for name in "${APPS[@]}"; do
    while kill -0 "${APP_PID[$name]}" 2>/dev/null && ((SECONDS < limit)); do sleep 1; done
    if kill -0 "${APP_PID[$name]}" 2>/dev/null; then
        echo "pcsc_soak: $name still running after $((SECONDS - BEGIN)) s" >&2
        ended=1
        continue
    fi
    wait "${APP_PID[$name]}" || { echo "pcsc_soak: $name ended with $?" >&2; ended=1; }
    grep -q '^counts ' "$SCRATCH/$name.out" || { echo "pcsc_soak: $name gave no counts" >&2; ended=1; }
done

grep -h '^MISMATCH\|^GHOST\|^STUCK\|^LOST\|^SLOW\|Error\|Traceback' "$SCRATCH"/*.out | head -n 40
for name in "${APPS[@]}"; do
    printf '%-10s %s\n' "$name" "$(grep -h '^counts ' "$SCRATCH/$name.out" | cut -d' ' -f2-)"
done
# $1 a count's name; the sum over the applications' outputs, or over the
# files that follow.
total() {
    local key=$1
    shift
    (($# > 0)) || set -- "$SCRATCH"/*.out
    awk -v key="$key" '/^counts / { for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == key) n += kv[2] } }
                       END { print n + 0 }' "$@"
}
APDUS=$(total apdus) ERRORS=$(total errors) FAULTS=$(total faults) MOVES=$(total moves)
MISMATCHES=$(total mismatches) GHOSTS=$(total ghosts) STUCK=$(total stuck) LOST=$(total lost) SCANS=$(total scans)
SLOW=$(total gone_after_fault)
echo "soak counts: $APDUS APDUs ($ERRORS failed), $FAULTS faults, $MOVES moves, $MISMATCHES mismatches," \
    "$GHOSTS answers for cards gone, $SLOW removals told only after a fault's delay, $STUCK cards stuck, $SCANS scans," \
    "$LOST slots lost; $((SECONDS - BEGIN)) s"

# pcscd's own view: it polls every slot, and a poll given another
# command's answer tells of a card put in an empty seat, or of one taken
# out that was not. A field card may count as gone after a fault (the driver
# drops a card that does not answer its activation again).
seen() { grep -c "Card $1 $2\$" "$SCRATCH/pcscd.log"; }
moves_of() { total moves "$SCRATCH/$1.out"; }
PHANTOMS=0
for seat in "RP 00 0"{2..6} "DP 01 0"{2..5}; do
    PHANTOMS=$((PHANTOMS + $(seen "inserted into" "ztReader $seat")))
done
for pair in "contact-rp RP 00 00" "contact-dp DP 01 00"; do
    read -r app slot <<<"$pair"
    extra=$(($(seen "Removed From" "ztReader $slot") - $(moves_of "$app")))
    ((extra > 0)) && PHANTOMS=$((PHANTOMS + extra))
done
DROPPED=$(($(seen "Removed From" "ztReader RP 00 01") + $(seen "Removed From" "ztReader DP 01 01") -
           $(moves_of field-rp) - $(moves_of field-dp)))
((DROPPED < 0)) && DROPPED=0  # a move pcscd missed is a finding of its application's
echo "pcscd: $PHANTOMS card moves told that no one made; $DROPPED field cards dropped after a fault"
grep -h 'Card inserted into\|Card Removed From' "$SCRATCH/pcscd.log" | sed 's/^[0-9]* [^ ]* //' | sort | uniq -c

((APDUS > 0 && FAULTS > 0 && MOVES > 0))
result "the applications ran to their end, with APDUs, faults and card moves" $((ended | $?))
((MISMATCHES == 0))
result "no answer delivered to another command" $?
((PHANTOMS == 0))
result "no poll of pcscd's given another command's answer" $?
((GHOSTS == 0))
result "no card reported present once gone" $?
((STUCK == 0))
result "every card usable again after a fault, without being taken out" $?
session readers >/dev/null 2>&1
result "pcscd kept both readers, every slot usable" $((LOST > 0 | $?))

stop_all
if ((${#SANITIZER_ENV[@]} > 0)); then
    grep -A 40 -m 1 'ERROR: [A-Za-z]*Sanitizer\|runtime error:' "$SCRATCH/pcscd.log"
    (($? == 1))
    result "no sanitizer report from the driver in pcscd" $?
fi
echo "$PASSED passed, $FAILED failed"
((FAILED == 0))
