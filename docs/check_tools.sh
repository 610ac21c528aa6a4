#!/usr/bin/env bash
# The command-line conventions of ztreader and ztsim: --help and -h print the
# usage on standard output and exit 0, --version prints the project version,
# bad arguments go to standard error with exit status 2; every option of the
# usage has its entry in the man page, which groff reads without a warning;
# the bash completions offer ztreader's commands and options and ztsim's
# options.
#   check_tools.sh ZTREADER ZTSIM VERSION MAN_DIR COMPLETION_DIR
set -uo pipefail
ztreader=$1
ztsim=$2
version=$3
man_dir=$4
completion_dir=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# expect STATUS OUT_PATTERN ERR_PATTERN PROGRAM ARGUMENTS...: "" for an empty stream.
expect() {
    local status=$1 out=$2 err=$3 got
    shift 3
    timeout 10 "$@" >"$work/out" 2>"$work/err" </dev/null
    got=$?
    echo "$ $(basename "$1") ${*:2}  (exit $got)"
    [[ $got == "$status" ]] || fail "$*: exit status $got, expected $status"
    for stream in out err; do
        local pattern=$out
        [[ $stream == err ]] && pattern=$err
        if [[ -z $pattern ]]; then
            [[ ! -s $work/$stream ]] || fail "$*: standard $stream is not empty: $(head -c 200 "$work/$stream")"
        else
            grep -Eq -- "$pattern" "$work/$stream" || fail "$*: standard $stream does not match /$pattern/"
        fi
    done
}

for flag in --help -h; do
    expect 0 '^usage: ztreader ' '' "$ztreader" "$flag"
    expect 0 '^usage: ztsim ' '' "$ztsim" "$flag"
done
expect 0 "^ztreader $version\$" '' "$ztreader" --version
expect 0 "^ztsim $version\$" '' "$ztsim" --version
expect 2 '' "^ztreader: unknown command 'frobnicate'" "$ztreader" frobnicate
expect 2 '' '^usage: ztreader ' "$ztreader"
expect 2 '' 'unknown option --frobnicate' "$ztsim" --frobnicate
# The simulated reader's own version text is --device-version now.
expect 0 '^/' '' "$ztsim" --device-version "SIM V1" --exit-after-ms 0

# Every option the usage names is in the man page.
for tool in ztreader ztsim; do
    program=$ztreader
    [[ $tool == ztsim ]] && program=$ztsim
    page=$man_dir/$tool.1
    options=$("$program" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
    [[ -n $options ]] || fail "$tool --help names no option"
    for option in $options; do
        grep -qF -- "${option//-/\\-}" "$page" || fail "$tool.1 does not describe $option"
    done
    if command -v groff >/dev/null; then
        groff -man -ww -z "$page" 2>"$work/groff" || fail "groff failed on $tool.1"
        [[ ! -s $work/groff ]] || fail "groff warns about $tool.1: $(cat "$work/groff")"
    else
        echo "groff not installed: $tool.1 not formatted"
    fi
done
# Every command of the usage is in the man page and in the completion.
commands=$("$ztreader" --help | sed -nE 's/^  ztreader ([a-z0-9]+).*/\1/p')
for command in $commands; do
    grep -qE "^\.B(I)? \"?$command" "$man_dir/ztreader.1" || fail "ztreader.1 does not describe $command"
done

# The completion offers the commands and options first, the baud rates after
# a serial port and none after a USB one.
complete_words() {
    local tool=$1
    shift
    bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); "$0"; echo "${COMPREPLY[*]}"' \
        "_$tool" "$completion_dir/$tool" "$@"
}
offered=$(complete_words ztreader ztreader "")
for word in $commands $("$ztreader" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u) -q; do
    [[ " $offered " == *" $word "* ]] || fail "the completion does not offer $word: $offered"
done
[[ $(complete_words ztreader ztreader --encrypted apdu COM3 115) == 115200 ]] || fail "no baud rate completed after a port"
[[ $(complete_words ztreader ztreader --json info /dev/ttyUSB0 "") == *" 115200" ]] || fail "no baud rates after a device"
for port in USB USB2 usb; do
    [[ -z $(complete_words ztreader ztreader info "$port" "") ]] || fail "a baud rate completed after $port"
done
[[ $(complete_words ztreader ztreader des 1) == "1 16 17" ]] || fail "no DES modes completed"
# ztsim's completion: every option of its usage, the memory cards after --memory.
offered=$(complete_words ztsim "$ztsim" --)
for option in $("$ztsim" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u); do
    [[ " $offered " == *" $option "* ]] || fail "ztsim's completion does not offer $option"
done
[[ $(complete_words ztsim "$ztsim" --memory sle44) == "sle4442 sle4428" ]] || fail "no memory cards after --memory"

if ((failures == 0)); then
    echo "all conventions hold"
fi
((failures == 0))
