# Sourced by the scripts that run the PC/SC driver in a private pcscd
# (pcsc_check.sh, pcsc_soak.sh): ztsim readers on pseudo-terminals, one
# pcscd that opens them through a reader.conf file. Needs root (a private
# mount namespace).
#
# pcscd always uses /run/pcscd and may signal the PID its pid file holds, so
# it runs in a mount namespace of its own: a tmpfs on /run with /run/pcscd
# bound to a scratch folder, and an empty drivers folder (its hot-plug cannot
# be turned off). A pcscd the machine runs is never touched. Every process
# started here is stopped by its PID, the last one first.
#
#   pcsc_setup NAME BUILD_DIR [PROGRAM...]   checks what is needed (and those
#                                programs), makes SCRATCH; on failure prints
#                                "0 passed, 1 failed" and exits
#   start_sim NAME OPTIONS...    a ztsim with --control SCRATCH/NAME.control; PORT
#   start_pcscd RP_PORT DP_PORT [VAR=VALUE...]   pcscd, with those variables set;
#                                its log level PCSCD_LOG (default --debug --apdu)
#   wait_for_readers             until pyscard lists the readers (status)
#   result NAME STATUS           one counted check; PASSED and FAILED
#   session CHECK ARGS...        tests/pcsc/pcsc_session.py against the pcscd
#   stop_all                     stops everything started, by PID

PCSC_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PYTHON=/usr/bin/python3   # Debian's, which has pyscard
SESSION=$PCSC_ROOT/tests/pcsc/pcsc_session.py
: "${PCSCD_LOG:=--debug --apdu}"
PIDS=()   # in the order started; stopped the other way round
PASSED=0
FAILED=0
: "${ZT_PCSC_LIFETIME_MS:=300000}"

pcsc_setup() {
    PCSC_NAME=$1
    BUILD=$(cd "${2:?usage: $PCSC_NAME BUILD_DIR}" && pwd)
    ZTSIM=$BUILD/tools/ztsim/ztsim
    DRIVER=$BUILD/pcsc/ifd-ztreader.bundle/Contents/Linux/libifd-ztreader.so
    DRIVERS_DIR=$(pkg-config --variable=usbdropdir libpcsclite 2>/dev/null || echo /usr/lib/pcsc/drivers)
    shift 2
    local need
    for need in "$ZTSIM" "$DRIVER" "$SESSION"; do
        [[ -e $need ]] || { echo "$PCSC_NAME: missing $need" >&2; echo "0 passed, 1 failed"; exit 1; }
    done
    for need in pcscd pcsc_scan "$@"; do
        command -v "$need" >/dev/null || { echo "$PCSC_NAME: needs $need" >&2; echo "0 passed, 1 failed"; exit 1; }
    done
    "$PYTHON" -c 'import smartcard' 2>/dev/null ||
        { echo "$PCSC_NAME: needs python3-pyscard" >&2; echo "0 passed, 1 failed"; exit 1; }
    SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/zt_pcsc.XXXXXX")
    trap pcsc_finish EXIT
    trap "exit 1" TERM INT HUP
}

stop_all() {
    local i pid tries
    for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
        pid=${PIDS[i]}
        kill -TERM "$pid" 2>/dev/null || continue
        for ((tries = 0; tries < 30; tries++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    PIDS=()
}

pcsc_finish() {
    stop_all
    # ZT_PCSC_LOG=FILE keeps the whole log of pcscd; ZT_PCSC_KEEP=DIR keeps
    # every log and output of the scratch folder.
    [[ -n ${ZT_PCSC_LOG:-} ]] && cp "$SCRATCH/pcscd.log" "$ZT_PCSC_LOG"
    [[ -n ${ZT_PCSC_KEEP:-} ]] && mkdir -p "$ZT_PCSC_KEEP" && cp "$SCRATCH"/*.log "$SCRATCH"/*.out "$ZT_PCSC_KEEP" 2>/dev/null
    if ((FAILED > 0)); then
        echo "---- pcscd log (last lines)"
        tail -n 60 "$SCRATCH/pcscd.log" 2>/dev/null
    fi
    rm -rf "$SCRATCH"
}

# $1 name, then ztsim's options; sets PORT to the path of its terminal. Not
# run in a subshell: the PID must stay in PIDS.
start_sim() {
    local name=$1 tries
    shift
    PORT=
    mkfifo "$SCRATCH/$name.control"
    : >"$SCRATCH/$name.port"
    "$ZTSIM" --exit-after-ms "$ZT_PCSC_LIFETIME_MS" --control "$SCRATCH/$name.control" "$@" \
        >"$SCRATCH/$name.port" 2>"$SCRATCH/$name.log" </dev/null &
    PIDS+=($!)
    for ((tries = 0; tries < 50; tries++)); do
        IFS= read -r PORT <"$SCRATCH/$name.port" && [[ -n $PORT ]] && return 0
        sleep 0.1
    done
    echo "$PCSC_NAME: ztsim $name did not start" >&2
    return 1
}

# $1 the RP reader's terminal, $2 the DP reader's, then variables for pcscd
# alone (not for unshare, sh or mount).
start_pcscd() {
    local rp=$1 dp=$2
    shift 2
    cat >"$SCRATCH/reader.conf" <<CONF
FRIENDLYNAME "ztReader RP"
DEVICENAME   $rp:115200
LIBPATH      $DRIVER

FRIENDLYNAME "ztReader DP"
DEVICENAME   $dp:115200
LIBPATH      $DRIVER
CONF
    mkdir -p "$SCRATCH/run"
    unshare --mount --propagation private sh -c '
        scratch=$1 drivers=$2 log=$3
        shift 3
        mount -t tmpfs zt-run /run && mkdir /run/pcscd && mount --bind "$scratch/run" /run/pcscd &&
        mount -t tmpfs zt-drivers "$drivers" &&
        exec env "$@" pcscd --foreground $log --config "$scratch/reader.conf"' \
        sh "$SCRATCH" "$DRIVERS_DIR" "$PCSCD_LOG" "$@" >"$SCRATCH/pcscd.log" 2>&1 </dev/null &
    PIDS+=($!)
}

# Both readers open once pcscd has probed them (a DP reader on a serial line
# first lets the RP probe time out).
wait_for_readers() {
    local tries
    for ((tries = 0; tries < 60; tries++)); do
        [[ -S $SCRATCH/run/pcscd.comm ]] && session readers >/dev/null 2>&1 && return 0
        sleep 0.5
    done
    return 1
}

result() {
    local name=$1 rc=$2
    if ((rc == 0)); then
        PASSED=$((PASSED + 1))
        echo "PASS $name"
    else
        FAILED=$((FAILED + 1))
        echo "FAIL $name"
    fi
}

session() {
    PCSCLITE_CSOCK_NAME=$SCRATCH/run/pcscd.comm "$PYTHON" "$SESSION" "$@"
}
