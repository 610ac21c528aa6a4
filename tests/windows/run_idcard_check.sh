#!/bin/sh
# Where ztReader.dll looks for cardapi3.dll, under Wine: the stand-in beside
# the program is loaded, one beside ztReader.dll is loaded, one only in the
# current directory or only on the PATH is not (ztIDCardOpen answers 30).
# Each placement is laid out in a folder of its own and checked by a run of
# idcard_check.exe.
#
#   run_idcard_check.sh IDCARD_CHECK_EXE ZTREADER_DLL CARDAPI3_DLL
#
# The Wine prefix is the one cmake/wine-run.sh uses for the program (beside
# its build tree, or ZT_WINEPREFIX).
set -eu
if [ $# -ne 3 ]; then
    echo "usage: run_idcard_check.sh IDCARD_CHECK_EXE ZTREADER_DLL CARDAPI3_DLL" >&2
    exit 2
fi
program=$1
dll=$2
cardapi=$3
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../../cmake/wine-run.sh
. "$here/../../cmake/wine-paths.sh"

zt_wine_prefix "$program"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM


mkdir "$work/card"
cat >"$work/card/card.txt" <<'CARD'
name = 张三
birth = 19900102
start = 20100315
end = 长期
photo = photo.bmp
CARD
printf 'BM idcard_check photo' >"$work/card/photo.bmp"
CARDAPI3_CARD=$(zt_windows_path "$work/card/card.txt")
export CARDAPI3_CARD
# The texts are checked as GBK: Wine takes code page 936 from this locale.
export LC_ALL=zh_CN.GBK

status=0
# run CASE EXPECTED_OPEN DLL_DIR CWD [PATHDIR]: the program in a folder of its own.
run() {
    name=$1 expected=$2 dll_dir=$3 cwd=$4
    shift 4
    mkdir -p "$work/$name/app" "$dll_dir" "$cwd"
    cp "$program" "$work/$name/app/idcard_check.exe"
    cp "$dll" "$dll_dir/ztReader.dll"
    echo "== $name"
    if ! (cd "$cwd" && "$wine_run" "$work/$name/app/idcard_check.exe" "$(zt_windows_path "$dll_dir/ztReader.dll")" \
        "$expected" "$@"); then
        echo "FAILED: $name"
        status=1
    fi
}

mkdir -p "$work/beside-program/app" "$work/beside-dll/lib" "$work/current-directory/cwd" "$work/path/dirs"
cp "$cardapi" "$work/beside-program/app/cardapi3.dll"
cp "$cardapi" "$work/beside-dll/lib/cardapi3.dll"
cp "$cardapi" "$work/current-directory/cwd/cardapi3.dll"
cp "$cardapi" "$work/path/dirs/cardapi3.dll"

run beside-program 0 "$work/beside-program/app" "$work"
run beside-dll 0 "$work/beside-dll/lib" "$work"
run current-directory 30 "$work/current-directory/lib" "$work/current-directory/cwd"
run path 30 "$work/path/lib" "$work" "$(zt_windows_path "$work/path/dirs")"
exit "$status"
