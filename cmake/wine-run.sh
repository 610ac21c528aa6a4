#!/bin/sh
# Runs a Windows program under wine64 in a prefix inside the build tree, made
# on first use. Used as the cross-compiling emulator, so ctest runs the tests
# of the Windows build through it. The prefix lives beside the program's
# build tree: ZT_WINEPREFIX overrides it.
set -eu
WINE=${ZT_WINE:-/usr/lib/wine/wine64}
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine || true)
if [ -z "$WINE" ]; then
    echo "wine-run: wine64 not found (install the wine64 package)" >&2
    exit 127
fi
program=$1
. "$(dirname "$0")/wine-paths.sh"
zt_wine_prefix "$program"
export WINEPREFIX="$ZT_WINEPREFIX"
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers: the programs are plain console programs.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY

server=$(dirname "$WINE")/wineserver
[ -x "$server" ] || server=$(command -v wineserver || echo true)

# Tests start in parallel; only one of them makes the prefix.
mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$WINE" wineboot --init >/dev/null 2>&1 || true
        # wineboot returns before the registry is written out.
        "$server" -w >/dev/null 2>&1 || true
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            echo "wine-run: could not create the Wine prefix $WINEPREFIX" >&2
            exit 1
        fi
    fi
) 9>"$WINEPREFIX.lock"
# Start the prefix's server ourselves (it outlives the program) so that its
# diagnostics go to a log and not into the test output: it dumps its objects
# when it gets SIGHUP, as when a pseudo-terminal linked to a COM port closes.
# When a server is running already, this one just exits.
"$server" >>"$WINEPREFIX/wineserver.log" 2>&1 </dev/null || true
exec "$WINE" "$@"
