# shellcheck shell=bash
# Runs the simulated reader ztsim in the background for a shell session
# (sourced by scripts/demo.sh and tools/demo_check.sh, not run).
#
#   zt_sim_start ZTSIM [OPTIONS...]   start it; sets ZT_SIM_PORT to the path of its terminal
#   zt_sim_stop                       stop it (safe to call twice, and from an EXIT trap)
#
# ztsim prints the terminal's path as its first line. It also gets a lifetime
# of its own, so that a session killed before its trap runs leaves no
# simulator behind for long.

ZT_SIM_PID=
ZT_SIM_OUT=
ZT_SIM_PORT=
: "${ZT_SIM_LIFETIME_MS:=300000}"
: "${ZT_SIM_START_TENTHS:=50}"   # how long to wait for the first line, in 0.1 s

zt_sim_start() {
    local ztsim=$1 tries
    shift
    zt_sim_stop
    ZT_SIM_OUT=$(mktemp "${TMPDIR:-/tmp}/ztsim.XXXXXX")
    "$ztsim" --exit-after-ms "$ZT_SIM_LIFETIME_MS" "$@" >"$ZT_SIM_OUT" </dev/null &
    ZT_SIM_PID=$!
    for ((tries = 0; tries < ZT_SIM_START_TENTHS; tries++)); do
        # A line counts only once its newline has arrived.
        if IFS= read -r ZT_SIM_PORT <"$ZT_SIM_OUT"; then
            [[ -n $ZT_SIM_PORT ]] && return 0
        fi
        kill -0 "$ZT_SIM_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "error: ztsim did not name its terminal within $((ZT_SIM_START_TENTHS / 10)) s" >&2
    zt_sim_stop
    return 1
}

zt_sim_stop() {
    local tries
    if [[ -n $ZT_SIM_PID ]]; then
        kill -TERM "$ZT_SIM_PID" 2>/dev/null || true
        # ztsim looks at its stop flag at least every 200 ms.
        for ((tries = 0; tries < 30; tries++)); do
            kill -0 "$ZT_SIM_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$ZT_SIM_PID" 2>/dev/null || true
        wait "$ZT_SIM_PID" 2>/dev/null || true
        ZT_SIM_PID=
    fi
    if [[ -n $ZT_SIM_OUT ]]; then
        rm -f "$ZT_SIM_OUT"
        ZT_SIM_OUT=
    fi
    ZT_SIM_PORT=
}
