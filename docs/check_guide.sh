#!/usr/bin/env bash
# The guide names only what the header declares, and it covers every result
# code and every output size of the header.
#   check_guide.sh GUIDE HEADER
set -uo pipefail
guide=$1
header=$2
failures=0
# The environment variable of the frame trace is no header name.
named=$(grep -oE '\b(zt[A-Z][A-Za-z0-9_]*|zt_[a-z][A-Za-z0-9_]*|ZT_[A-Z0-9_]+|ZTREADER_[A-Z_]+)\b' "$guide" |
        sort -u | grep -vx 'ZTREADER_TRACE')
for name in $named; do
    grep -qE "\b$name\b" "$header" || { echo "the guide names $name, which ztReader.h does not declare"; failures=$((failures + 1)); }
done
for name in $(grep -oE '^#define (ZT_(RESULT_OK|ERR_[A-Z0-9_]+)|ZT_[A-Z0-9_]+_SIZE)\b' "$header" | cut -d' ' -f2); do
    grep -qE "\b$name\b" "$guide" || { echo "the guide does not mention $name"; failures=$((failures + 1)); }
done
if ((failures == 0)); then
    echo "the guide agrees with the header: $(wc -w <<<"$named") names checked"
fi
((failures == 0))
