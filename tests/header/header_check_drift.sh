#!/bin/sh
# cmake/header_check.cmake accepts the real files and refuses each drift:
# a changed code, a missing code, a code without a text, another version.
#   header_check_drift.sh CMAKE SOURCE_DIR
set -u
cmake=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

check() { # expect HEADER CODES TEXTS VERSION
    expect=$1
    shift
    if "$cmake" -DHEADER="$1" -DCODES="$2" -DTEXTS="$3" -DVERSION="$4" -P "$src/cmake/header_check.cmake" \
        >"$work/out" 2>&1; then
        got=accepted
    else
        got=refused
    fi
    if [ "$got" != "$expect" ]; then
        echo "FAILED: $5: $got, expected $expect"
        cat "$work/out"
        failures=$((failures + 1))
    else
        echo "ok: $5 $got"
    fi
}

header=$src/include/ztReader.h
codes=$src/src/common/result_codes.h
texts=$src/src/common/error_text.cpp
version=$(sed -n 's/^project(ztReader VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")

sed 's/^#define ZT_ERR_TRANSFER (-33)/#define ZT_ERR_TRANSFER (-34)/' "$header" >"$work/changed.h"
sed '/^#define ZT_ERR_MAG_DATA /d' "$header" >"$work/missing.h"
sed '/{ErrMagData, /d' "$texts" >"$work/texts.cpp"
printf 'inline constexpr int32_t ErrSomethingNew = -61;\n' | cat "$codes" - >"$work/codes.h"

check accepted "$header" "$codes" "$texts" "$version" "the real files"
check refused "$work/changed.h" "$codes" "$texts" "$version" "a code with another value"
check refused "$work/missing.h" "$codes" "$texts" "$version" "a code missing from the header"
check refused "$header" "$codes" "$work/texts.cpp" "$version" "a code without a text"
check refused "$header" "$work/codes.h" "$texts" "$version" "a new code in the table only"
check refused "$header" "$codes" "$texts" "9.9.9" "another project version"
[ "$failures" -eq 0 ]
