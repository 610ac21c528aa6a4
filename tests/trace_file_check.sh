#!/usr/bin/env bash
# ztreader with ZTREADER_TRACE naming what is no plain file of the user's own:
# the reader opens, its exchanges run, and nothing at the path is written.
#   trace_file_check.sh ZTREADER ZTSIM
set -uo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=scripts/ztsim.sh
. "$HERE/../scripts/ztsim.sh"

ZTREADER=$1
ZTSIM=$2
BAUD=115200
# Far beyond an exchange: only a trace that waits takes this long.
LIMIT_S=20
WORK=$(mktemp -d)
cleanup() {
    zt_sim_stop
    exec 3<&- 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
FAILURES=0
fail() {
    echo "FAILED: $*"
    FAILURES=$((FAILURES + 1))
}

zt_sim_start "$ZTSIM" --device-version "TRACE CHECK" || { echo "FAILED: ztsim did not start"; exit 1; }

# Runs `ztreader info` with the trace at $1; it must end in time and read the reader.
info_with_trace() {
    local output status
    output=$(ZTREADER_TRACE=$1 timeout "$LIMIT_S" "$ZTREADER" info "$ZT_SIM_PORT" "$BAUD" 2>&1)
    status=$?
    if ((status != 0)); then
        fail "$2: ztreader exited with $status (124: it waited on the trace)"
    elif ! grep -q '^  ztDevGetHardwareVer .*"TRACE CHECK"' <<<"$output"; then
        fail "$2: no hardware version read"
        printf '%s\n' "$output"
    else
        echo "ok: $2"
    fi
}

mkfifo "$WORK/fifo-without-reader"
info_with_trace "$WORK/fifo-without-reader" "a FIFO without a reader"

# A FIFO whose reader never reads, already full: every further write would wait.
mkfifo "$WORK/fifo-full"
exec 3<>"$WORK/fifo-full"
head -c 1048576 /dev/zero | timeout 2 dd of="$WORK/fifo-full" bs=4096 iflag=fullblock oflag=nonblock 2>/dev/null
info_with_trace "$WORK/fifo-full" "a FIFO never drained"

printf 'TARGET' >"$WORK/target"
ln -s "$WORK/target" "$WORK/link"
info_with_trace "$WORK/link" "a symlink"
[[ $(cat "$WORK/target") == TARGET ]] || fail "the symlink's target was written"

mkdir "$WORK/directory"
info_with_trace "$WORK/directory" "a directory"

if ((EUID == 0)); then
    printf 'THEIRS' >"$WORK/theirs"
    chmod 0666 "$WORK/theirs"
    chown 65534:65534 "$WORK/theirs"
    info_with_trace "$WORK/theirs" "another user's file"
    [[ $(cat "$WORK/theirs") == THEIRS ]] || fail "another user's file was written"
fi

# A plain file of the user's own is traced into.
info_with_trace "$WORK/trace.log" "a file of the user's own"
grep -q ' > ' "$WORK/trace.log" || fail "no frame in the user's own trace file"

((FAILURES == 0)) && echo "PASSED" || echo "$FAILURES check(s) failed"
((FAILURES == 0))
