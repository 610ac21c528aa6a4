#!/usr/bin/env bash
# Builds the packages (scripts/package.sh) and checks them as a user gets them.
#   Debian: each package's file list; all of them unpacked into a scratch
#   root (dpkg -x): no RUNPATH in the programs, stripped files whose debug
#   information is in the -dbgsym packages, the control files (shlibs, the
#   ldconfig trigger, dependencies), copyright and changelog, plain /usr paths
#   in ztReader.pc; a consumer built against the root through find_package and
#   through pkg-config, run against the packaged ztsim, as are the Python
#   package, the jar and the C# assembly; lintian with no error;
#   libztreader1's symbols file against the library (dpkg-gensymbols); the
#   Python package installed into a minimal Debian root (mmdebstrap), where it
#   is byte-compiled, importlib.metadata knows it and a purge leaves nothing.
#   Windows zip: one folder ztReader-VERSION-win64/ with its files, each named
#   in its README.txt; the PDB files of the debug zip, matching the binaries;
#   ztReader.lib in MSVC's short-import form; the consumer built through the
#   zip's CMake package with clang-cl and lld-link (ztReader.lib) and with
#   mingw-w64 (libztReader.dll.a), run under Wine, the first against ztsim on
#   a Wine COM port.
# The last line is the total in the form "N passed, N failed".
#   package_check.sh [--no-build]
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
ROOT=$(pwd)
. scripts/common.sh

PACKAGES=(lintian dpkg-dev llvm-14 clang-14 lld-14 wine64 unzip pkg-config cmake ninja-build python3 mmdebstrap
          mono-runtime libmono-i18n-cjk4.0-cil mono-mcs openjdk-17-jdk-headless libjna-java)
zt_ensure_packages "${PACKAGES[@]}" || { echo "package_check.sh: could not install its tools" >&2; exit 1; }

OUT=$ROOT/build/package
WORK=$ROOT/build/package-check
CONSUMER=$ROOT/tests/consumer
ZTSIM=$ROOT/build/package-linux/tools/ztsim/ztsim
MA=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
SERIAL=PKGCHECK00000042
passed=0
failed=0

# check NAME COMMAND...: runs one check, its output kept in a log shown when it fails.
check() {
    local name=$1 log
    shift
    log=$WORK/logs/$name.log
    if "$@" >"$log" 2>&1; then
        printf 'ok      %s\n' "$name"
        passed=$((passed + 1))
    else
        printf 'FAILED  %s\n' "$name"
        sed 's/^/        /' "$log"
        failed=$((failed + 1))
    fi
}

finish() {
    echo "$passed passed, $failed failed"
    ((failed == 0))
    exit
}

rm -rf "$WORK/root" "$WORK/zip" "$WORK/logs" "$WORK"/consumer-*
mkdir -p "$WORK/root" "$WORK/zip" "$WORK/logs"

if [ "${1:-}" != --no-build ]; then
    check build bash scripts/package.sh
    ((failed == 0)) || finish
fi

# ---- Debian packages

VERSION=$(dpkg-parsechangelog -l "$ROOT/packaging/debian/changelog" -S Version)
PY_DIR=usr/lib/python3/dist-packages/ztreader
CS_DIR=usr/share/doc/libztreader-dev/examples/csharp
PY_DIST_INFO=usr/lib/python3/dist-packages/ztreader-$VERSION.dist-info
PCSC_BUNDLE=$(pkg-config --variable=usbdropdir libpcsclite)/ifd-ztreader.bundle
# The files each package must hold, and where its files may be (patterns);
# every package also holds its copyright and changelog.
declare -A REQUIRED=(
    [libztreader1]="usr/lib/$MA/libztReader.so.1 usr/lib/udev/rules.d/60-ztreader.rules"
    [libztreader-dev]="usr/include/ztReader.h usr/lib/$MA/libztReader.so usr/lib/$MA/pkgconfig/ztReader.pc
                       usr/lib/$MA/pkgconfig/ztreader.pc
                       usr/lib/$MA/cmake/ztReader/ztReaderConfig.cmake
                       usr/lib/$MA/cmake/ztReader/ztReaderConfigVersion.cmake
                       usr/lib/$MA/cmake/ztReader/ztreaderConfig.cmake
                       usr/lib/$MA/cmake/ztReader/ztreaderConfigVersion.cmake
                       usr/lib/$MA/cmake/ztReader/ztReaderTargets.cmake
                       usr/share/doc/libztreader-dev/guide.md usr/share/doc/libztreader-dev/examples/apdu.c
                       usr/share/doc/libztreader-dev/examples/CMakeLists.txt
                       $CS_DIR/ZtReader.Net.dll $CS_DIR/ZtReader.Net.dll.config $CS_DIR/README.md
                       $CS_DIR/examples/Apdu.cs $CS_DIR/src/Reader.cs $CS_DIR/src/Native.g.cs"
    [ztreader-tools]="usr/bin/ztreader usr/bin/ztsim usr/share/man/man1/ztreader.1.gz usr/share/man/man1/ztsim.1.gz
                      usr/share/bash-completion/completions/ztreader"
    [python3-ztreader]="$PY_DIR/__init__.py $PY_DIR/_bindings.py $PY_DIR/reader.py $PY_DIR/py.typed
                        $PY_DIST_INFO/METADATA $PY_DIST_INFO/RECORD $PY_DIST_INFO/WHEEL $PY_DIST_INFO/top_level.txt"
    [libifd-ztreader]="${PCSC_BUNDLE#/}/Contents/Info.plist ${PCSC_BUNDLE#/}/Contents/Linux/libifd-ztreader.so
                       usr/share/doc/libifd-ztreader/examples/reader.conf.d/ztreader-serial.conf"
    [libztreader-java]="usr/share/java/ztreader.jar"
)
declare -A ALLOWED=(
    [libztreader1]="usr/lib/$MA/libztReader.so.1* usr/lib/udev/rules.d/*"
    [libztreader-dev]="usr/include/* usr/lib/$MA/libztReader.so usr/lib/$MA/cmake/ztReader/*
                       usr/lib/$MA/pkgconfig/zt[Rr]eader.pc usr/share/doc/libztreader-dev/*"
    [ztreader-tools]="usr/bin/* usr/share/man/man1/* usr/share/bash-completion/completions/*"
    [python3-ztreader]="$PY_DIR/*.py $PY_DIR/py.typed $PY_DIST_INFO/*"
    [libifd-ztreader]="${PCSC_BUNDLE#/}/* usr/share/doc/libifd-ztreader/*"
    [libztreader-java]="usr/share/java/ztreader.jar usr/share/java/ztreader-*.jar"
)

mapfile -t DEBS < <(ls "$OUT"/*.deb 2>/dev/null)
deb_of() { ls "$OUT/$1"_*.deb; }
package_of() { dpkg-deb -f "$1" Package; }

# The files and links of package $1 (paths without the leading ./).
files_of() { dpkg-deb -c "$(deb_of "$1")" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||'; }

check_file_list() {
    local package=$1 file pattern ok=0
    local files
    files=$(files_of "$package")
    for file in ${REQUIRED[$package]} usr/share/doc/$package/copyright usr/share/doc/$package/changelog.gz; do
        grep -qxF "$file" <<<"$files" || { echo "missing: $file"; ok=1; }
    done
    while read -r file; do
        [[ $file == usr/share/doc/$package/* ]] && continue
        local allowed=1
        for pattern in ${ALLOWED[$package]}; do
            # shellcheck disable=SC2053
            [[ $file == $pattern ]] && allowed=0
        done
        ((allowed == 0)) || { echo "not expected in $package: $file"; ok=1; }
    done <<<"$files"
    return $ok
}

check_packages_present() {
    local package ok=0
    for package in "${!REQUIRED[@]}"; do
        ls "$OUT/$package"_*.deb >/dev/null 2>&1 || { echo "no package $package"; ok=1; }
        # Packages without ELF files have no debug symbols.
        ls "$OUT/$package"-dbgsym_*.deb >/dev/null 2>&1 || [[ $package == @(libztreader-dev|python3-ztreader|libztreader-java) ]] ||
            { echo "no package $package-dbgsym"; ok=1; }
    done
    return $ok
}

check_no_file_twice() {
    local deb
    for deb in "${DEBS[@]}"; do
        dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }'
    done | sort | uniq -d | { ! grep .; }
}

unpack_all() {
    local deb
    for deb in "${DEBS[@]}"; do dpkg -x "$deb" "$WORK/root" || return 1; done
}

elf_files_in_root() {
    find "$WORK/root" -path "$WORK/root/usr/lib/debug" -prune -o -type f -print |
        while read -r file; do head -c 4 "$file" | grep -q '^.ELF' && echo "$file"; done
}

check_no_runpath() {
    local file ok=0
    while read -r file; do
        if readelf -d "$file" | grep -E '\((RUNPATH|RPATH)\)'; then
            echo "  in $file"
            ok=1
        fi
    done < <(elf_files_in_root)
    return $ok
}

# Every ELF file is stripped and its debug file (by build id) is in a -dbgsym package.
check_debug_split() {
    local file id ok=0
    while read -r file; do
        readelf -S "$file" | grep -q '\.debug_info' && { echo "not stripped: $file"; ok=1; }
        id=$(readelf -n "$file" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
        [ -f "$WORK/root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] ||
            { echo "no debug file for $file (build id '$id')"; ok=1; }
    done < <(elf_files_in_root)
    return $ok
}

control_file() { dpkg-deb --ctrl-tarfile "$(deb_of "$1")" | tar -xO "./$2"; }

check_control_files() {
    local ok=0
    [ "$(control_file libztreader1 triggers)" = "activate-noawait ldconfig" ] || { echo "trigger wrong"; ok=1; }
    [ "$(control_file libztreader1 shlibs)" = "libztReader 1 libztreader1 (>= $VERSION)" ] ||
        { echo "shlibs: $(control_file libztreader1 shlibs)"; ok=1; }
    [ "$(dpkg-deb -f "$(deb_of libztreader1)" Multi-Arch)" = same ] || { echo "libztreader1 not Multi-Arch: same"; ok=1; }
    dpkg-deb -f "$(deb_of ztreader-tools)" Depends | grep -q "libztreader1 (>= $VERSION)" ||
        { echo "ztreader-tools does not depend on libztreader1"; ok=1; }
    dpkg-deb -f "$(deb_of libztreader-dev)" Depends | grep -qF "libztreader1 (= $VERSION)" ||
        { echo "libztreader-dev does not depend on libztreader1 (= $VERSION)"; ok=1; }
    [ "$(dpkg-deb -f "$(deb_of python3-ztreader)" Depends)" = "libztreader1 (>= $VERSION), python3" ] ||
        { echo "python3-ztreader: Depends $(dpkg-deb -f "$(deb_of python3-ztreader)" Depends)"; ok=1; }
    [ "$(dpkg-deb -f "$(deb_of libztreader-java)" Depends)" = "libjna-java, libztreader1 (>= $VERSION)" ] ||
        { echo "libztreader-java: Depends $(dpkg-deb -f "$(deb_of libztreader-java)" Depends)"; ok=1; }
    # grep reads to the end: an early exit would fail the pipe's writer.
    control_file libztreader1 symbols | grep -x 'libztReader.so.1 libztreader1 #MINVER#' >/dev/null ||
        { echo "libztreader1 has no symbols file"; ok=1; }
    control_file python3-ztreader postinst | grep -x $'\tpy3compile -p python3-ztreader' >/dev/null ||
        { echo "python3-ztreader's postinst does not byte-compile"; ok=1; }
    control_file python3-ztreader prerm | grep -x $'\tpy3clean -p python3-ztreader' >/dev/null ||
        { echo "python3-ztreader's prerm does not clean up"; ok=1; }
    local deb
    for deb in "${DEBS[@]}"; do
        [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || { echo "$deb: no maintainer"; ok=1; }
        # The extended description: lines after the summary.
        [ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 1 ] || [[ $deb == *-dbgsym_* ]] ||
            { echo "$deb: no extended description"; ok=1; }
    done
    return $ok
}

check_copyright_and_changelog() {
    local package ok=0 doc
    for package in "${!REQUIRED[@]}"; do
        doc=$WORK/root/usr/share/doc/$package
        head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
            { echo "$package: copyright is not machine-readable"; ok=1; }
        grep -qx 'License: Apache-2.0' "$doc/copyright" && grep -qx 'License: OFL-1.1' "$doc/copyright" &&
            grep -q '^ SIL OPEN FONT LICENSE' "$doc/copyright" || { echo "$package: a licence is missing"; ok=1; }
        zcat "$doc/changelog.gz" | cmp -s - "$ROOT/packaging/debian/changelog" ||
            { echo "$package: changelog differs"; ok=1; }
        # gzip -n: no name and no time stamp in the header.
        [ "$(od -An -tx1 -j3 -N5 "$doc/changelog.gz" | tr -d ' ')" = 0000000000 ] ||
            { echo "$package: changelog.gz has a name or time stamp"; ok=1; }
    done
    return $ok
}

check_pc_file() {
    local pc=$WORK/root/usr/lib/$MA/pkgconfig/ztReader.pc
    grep -qx 'prefix=/usr' "$pc" && ! grep -q pcfiledir "$pc" && grep -qx "libdir=\${prefix}/lib/$MA" "$pc"
}

check_tools_run() {
    LD_LIBRARY_PATH=$WORK/root/usr/lib/$MA "$WORK/root/usr/bin/ztreader" --version | grep -qx "ztreader $VERSION"
}

# Runs consumer $1 against the packaged ztsim on a pseudo-terminal.
run_against_ztsim() {
    local program=$1 out=$WORK/ztsim.out pid status=0 tries=0
    "$WORK/root/usr/bin/ztsim" --serial "$SERIAL" --exit-after-ms 60000 >"$out" &
    pid=$!
    while ! head -n 1 "$out" 2>/dev/null | grep -q '^/' && ((tries++ < 100)); do sleep 0.05; done
    LD_LIBRARY_PATH=$WORK/root/usr/lib/$MA "$program" "$(head -n 1 "$out")" "$SERIAL" || status=$?
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return $status
}

check_consumer_cmake() {
    local dir=$WORK/consumer-cmake
    cmake -S "$CONSUMER" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$WORK/root/usr" &&
        grep -qx "ztReader_DIR:PATH=$WORK/root/usr/lib/$MA/cmake/ztReader" "$dir/CMakeCache.txt" &&
        cmake --build "$dir" && run_against_ztsim "$dir/consumer"
}

check_consumer_pkg_config() {
    local flags
    flags=$(PKG_CONFIG_SYSROOT_DIR=$WORK/root PKG_CONFIG_LIBDIR=$WORK/root/usr/lib/$MA/pkgconfig \
            pkg-config --cflags --libs ztReader) || return 1
    echo "pkg-config: $flags"
    # shellcheck disable=SC2086
    cc "$CONSUMER/consumer.c" -o "$WORK/consumer-pc" $flags && run_against_ztsim "$WORK/consumer-pc"
}

# The packaged Python package reads the serial number of the packaged ztsim
# through libztReader.so.1, found on the loader's path that run_against_ztsim
# sets: $1 the terminal, $2 the serial number.
python_consumer() {
    PYTHONPATH=$WORK/root/usr/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1 python3 -c '
import sys, ztreader
with ztreader.Reader(sys.argv[1], "115200") as reader:
    assert reader.serial_number() == sys.argv[2], reader.serial_number()
print("python consumer:", ztreader.__file__, reader.port)' "$1" "$2"
}

# The packaged jar and the packaged C# assembly read the serial number of the
# packaged ztsim (JNA and Mono from the system): $1 the terminal, $2 the serial.
java_consumer() {
    local work=$WORK/java-consumer
    mkdir -p "$work"
    cat >"$work/Consumer.java" <<'JAVA'
public final class Consumer {
    public static void main(String[] args) {
        try (ztreader.Reader reader = new ztreader.Reader(args[0], "115200")) {
            if (!reader.serialNumber().equals(args[1])) throw new AssertionError(reader.serialNumber());
            System.out.println("java consumer: " + reader);
        }
    }
}
JAVA
    local classpath=$WORK/root/usr/share/java/ztreader.jar:/usr/share/java/jna.jar
    javac -Xlint:-path -cp "$classpath" -d "$work" "$work/Consumer.java" &&
        java -cp "$classpath:$work" Consumer "$1" "$2"
}

csharp_consumer() {
    local work=$WORK/csharp-consumer assembly=$WORK/root/$CS_DIR/ZtReader.Net.dll
    mkdir -p "$work"
    cat >"$work/Consumer.cs" <<'CSHARP'
using System;
internal static class Consumer
{
    private static int Main(string[] args)
    {
        using (var reader = new ZtReader.Reader(args[0], "115200"))
        {
            Console.WriteLine("csharp consumer: " + reader);
            return reader.SerialNumber == args[1] ? 0 : 1;
        }
    }
}
CSHARP
    mcs -nologo -r:"$assembly" -out:"$work/Consumer.exe" "$work/Consumer.cs" &&
        MONO_PATH=$(dirname "$assembly") mono "$work/Consumer.exe" "$1" "$2"
}

# The library exports exactly the symbols of packaging/debian/libztreader1.symbols.
check_symbols() {
    local lib
    lib=$(readlink -f "$WORK/root/usr/lib/$MA/libztReader.so.1")
    mkdir -p "$WORK/symbols/debian"
    cp "$ROOT/packaging/debian/control" "$ROOT/packaging/debian/changelog" "$WORK/symbols/debian/"
    (cd "$WORK/symbols" && dpkg-gensymbols -c4 -plibztreader1 -P"$WORK/root" -v"$VERSION" \
        -I"$ROOT/packaging/debian/libztreader1.symbols" -O/dev/null -e"$lib") ||
        { echo "update packaging/debian/libztreader1.symbols (new symbols with the version that adds them)"; return 1; }
}

# Installs libztreader1 and python3-ztreader into a minimal Debian root, where
# the package must be byte-compiled and known to importlib.metadata, and a
# purge must leave no file of it (no __pycache__).
check_python_install_purge() {
    local root=$WORK/python-root
    cat >"$WORK/python-purge.sh" <<EOF
set -e
dist=/usr/lib/python3/dist-packages
ls \$dist/ztreader/__pycache__/*.pyc >/dev/null
version=\$(python3 -c 'import importlib.metadata; print(importlib.metadata.version("ztreader"))')
echo "importlib.metadata.version: \$version"
[ "\$version" = "$VERSION" ]
dpkg --purge python3-ztreader
left=\$(find \$dist -name 'ztreader*')
[ -z "\$left" ] || { echo "left after the purge: \$left"; exit 1; }
echo "byte-compiled when installed, nothing left after the purge"
EOF
    rm -rf "$root" "$WORK/python-cache"
    zt_debian_root "$root" "$WORK/python-cache" --include=python3 \
        --include="$(deb_of libztreader1)" --include="$(deb_of python3-ztreader)" \
        --hook-dir=/usr/share/mmdebstrap/hooks/file-mirror-automount \
        --customize-hook="chroot \"\$1\" sh <$WORK/python-purge.sh"
    local status=$?
    rm -rf --one-file-system "$root" "$WORK/python-cache"
    return $status
}

check_lintian() {
    lintian --fail-on error --tag-display-limit 0 "${DEBS[@]}"
}

check deb_packages_present check_packages_present
for package in "${!REQUIRED[@]}"; do
    check "deb_files_$package" check_file_list "$package"
done
check deb_no_file_twice check_no_file_twice
check deb_unpack unpack_all
check deb_no_runpath check_no_runpath
check deb_debug_split check_debug_split
check deb_control_files check_control_files
check deb_copyright_changelog check_copyright_and_changelog
check deb_pc_plain_paths check_pc_file
check deb_tools_run check_tools_run
check deb_consumer_cmake check_consumer_cmake
check deb_consumer_pkg_config check_consumer_pkg_config
check deb_python_package run_against_ztsim python_consumer
check deb_java_package run_against_ztsim java_consumer
check deb_csharp_assembly run_against_ztsim csharp_consumer
check deb_python_install_purge check_python_install_purge
check deb_symbols check_symbols
check deb_lintian check_lintian
cat "$WORK/logs/deb_lintian.log"

# ---- Windows zip

NAME=ztReader-$VERSION-win64
ZIP=$OUT/$NAME.zip
TREE=$WORK/zip/$NAME
ZIP_REQUIRED="README.txt LICENSE NOTICE LICENSE.fonts NOTICE.fonts bin/ztReader.dll bin/ztreader.exe
              include/ztReader.h lib/ztReader.lib lib/libztReader.dll.a lib/ztReader.def
              lib/cmake/ztReader/ztReaderConfig.cmake lib/cmake/ztReader/ztreaderConfig.cmake
              lib/pkgconfig/ztReader.pc lib/pkgconfig/ztreader.pc
              share/doc/ztReader/guide.md share/doc/ztReader/examples/apdu.c
              bindings/csharp/ZtReader.Net.dll bindings/csharp/README.md bindings/csharp/ZtReader.Net.csproj
              bindings/csharp/examples/Apdu.cs bindings/csharp/src/Reader.cs bindings/csharp/src/Native.g.cs
              bindings/java/ztreader.jar bindings/java/README.md bindings/java/examples/Apdu.java
              bindings/java/src/ztreader/Reader.java bindings/java/src/ztreader/Native.java"
LLVM_BIN=$(llvm-config-14 --bindir 2>/dev/null || echo /usr/lib/llvm-14/bin)

check_zip_layout() {
    local entries file ok=0
    entries=$(unzip -Z1 "$ZIP") || return 1
    if grep -v "^$NAME/" <<<"$entries"; then
        echo "^ entries outside the folder $NAME/"
        ok=1
    fi
    for file in $ZIP_REQUIRED; do
        grep -qxF "$NAME/$file" <<<"$entries" || { echo "missing: $file"; ok=1; }
    done
    unzip -q "$ZIP" -d "$WORK/zip" || ok=1
    return $ok
}

# README.txt names every file of the zip, or a folder that holds it, and
# says what kind of debug files the debug zip holds.
check_zip_readme() {
    local words file path ok=0
    words=$(tr -s ' \t\r,' '\n' <"$TREE/README.txt")
    grep -q 'as PDB files (ztReader.pdb, ztreader.exe.pdb)' "$TREE/README.txt" ||
        { echo "README.txt does not name the debug files"; ok=1; }
    while read -r file; do
        path=$file
        until grep -qxF -- "${path//\//\\}" <<<"$words"; do
            path=${path%/}
            if [[ $path != */* ]]; then
                echo "README.txt lists neither $file nor a folder that holds it"
                ok=1
                break
            fi
            path=${path%/*}/
        done
    done < <(cd "$TREE" && find . -type f ! -name README.txt -printf '%P\n' | sort)
    return $ok
}

# The GUID of a PDB file, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, from the 16
# bytes a binary's debug directory shows (the first three fields little-endian).
guid_of_bytes() {
    local b=($1)
    printf '{%s%s%s%s-%s%s-%s%s-%s%s-%s%s%s%s%s%s}' "${b[3]}" "${b[2]}" "${b[1]}" "${b[0]}" "${b[5]}" "${b[4]}" \
        "${b[7]}" "${b[6]}" "${b[8]}" "${b[9]}" "${b[@]:10:6}"
}

# The DLL and ztreader.exe carry no DWARF, and each names a PDB file of the
# debug zip whose GUID and age are the binary's own: the one Visual Studio takes.
check_zip_pdb() {
    local binary debug pdb guid age summary ok=0
    rm -rf "$WORK/zip-debug"
    unzip -q "$OUT/$NAME-debug.zip" -d "$WORK/zip-debug" || return 1
    for binary in "$TREE/bin/ztReader.dll" "$TREE/bin/ztreader.exe"; do
        "$LLVM_BIN/llvm-objdump" -h "$binary" | grep '\.debug_' && { echo "$binary: DWARF sections left"; ok=1; }
        debug=$("$LLVM_BIN/llvm-readobj" --coff-debug-directory "$binary")
        pdb=$(sed -n 's/^ *PDBFileName: //p' <<<"$debug")
        guid=$(guid_of_bytes "$(sed -n 's/^ *PDBGUID: (\(.*\))$/\1/p' <<<"$debug")")
        age=$(sed -n 's/^ *PDBAge: //p' <<<"$debug")
        echo "$(basename "$binary"): $pdb $guid age $age"
        [ -n "$pdb" ] && [ -f "$WORK/zip-debug/$pdb" ] || { echo "no PDB file '$pdb' in the debug zip"; ok=1; continue; }
        summary=$("$LLVM_BIN/llvm-pdbutil" dump --summary "$WORK/zip-debug/$pdb")
        grep -qx "  GUID: $guid" <<<"$summary" && grep -qx "  Age: $age" <<<"$summary" ||
            { echo "$pdb belongs to another build:"; grep -E 'GUID|Age' <<<"$summary"; ok=1; }
    done
    return $ok
}

# ztReader.lib: short-import members named after the DLL only, the import
# descriptor objects, and an import of every name the DLL exports.
check_msvc_import_library() {
    local lib=$TREE/lib/ztReader.lib ok=0 symbols name
    "$LLVM_BIN/llvm-ar" t "$lib" | sort -u | grep -vx 'ztReader.dll' && { echo "^ members not named ztReader.dll"; ok=1; }
    symbols=$("$LLVM_BIN/llvm-nm" "$lib" 2>/dev/null)
    # The thunk's terminator is named with a leading DEL byte.
    for name in __IMPORT_DESCRIPTOR_ztReader __NULL_IMPORT_DESCRIPTOR .ztReader_NULL_THUNK_DATA; do
        grep -qE "^[0-9a-f]+ I $name\$" <<<"$symbols" || { echo "no $name"; ok=1; }
    done
    while read -r name; do
        grep -qE "^[0-9a-f]+ T __imp_$name\$" <<<"$symbols" || { echo "no import of $name"; ok=1; }
    done < <(sed -n '/^EXPORTS/,$ { /^EXPORTS/d; s/^ *\([A-Za-z0-9_]*\).*/\1/p }' "$TREE/lib/ztReader.def")
    return $ok
}

# The link command of the consumer in build tree $1 names import library $2.
links_with() { ninja -C "$1" -t commands consumer | tail -n 1 | grep -F "$TREE/lib/$2"; }

check_consumer_clang_cl() {
    local dir=$WORK/consumer-clang-cl
    mkdir -p "$dir"
    local clang_cl
    clang_cl=$(command -v clang-cl || command -v clang-cl-14) || return 1
    "$clang_cl" --target=x86_64-pc-windows-msvc /Zl /GS- -imsvc /usr/x86_64-w64-mingw32/include /c \
        "/Fo$dir/msvc_startup.obj" -- "$CONSUMER/msvc_startup.c" &&
        cmake -S "$CONSUMER" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$CONSUMER/clang-cl-toolchain.cmake" -DZT_MSVC_STARTUP="$dir/msvc_startup.obj" \
            -DCMAKE_PREFIX_PATH="$TREE" &&
        links_with "$dir/build" ztReader.lib && cmake --build "$dir/build" &&
        cp "$TREE/bin/ztReader.dll" "$dir/build/" &&
        ZT_WINEPREFIX=$WORK/wineprefix sh "$ROOT/tests/windows/run_com_check.sh" "$ZTSIM" "$dir/build/consumer.exe" \
            -- COM5 WINE000000000042
}

check_consumer_mingw() {
    local dir=$WORK/consumer-mingw
    cmake -S "$CONSUMER" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DztReader_DIR="$TREE/lib/cmake/ztReader" &&
        links_with "$dir" libztReader.dll.a && cmake --build "$dir" && cp "$TREE/bin/ztReader.dll" "$dir/" &&
        ZT_WINEPREFIX=$WORK/wineprefix "$ROOT/cmake/wine-run.sh" "$dir/consumer.exe" | grep "consumer: ztReader works"
}

# The zip's DLL (the clang build that gives the PDB files) exports every name
# of the list and imports nothing but system DLLs, as the tested gcc build does.
check_zip_dll_exports() {
    cmake -DEXPORT_LIST="$ROOT/src/api/exports.list" -DLIBRARY="$TREE/bin/ztReader.dll" -DFORMAT=pe \
        -DTOOL=x86_64-w64-mingw32-objdump -P "$ROOT/cmake/check_exports.cmake" &&
        cmake -DLIBRARY="$TREE/bin/ztReader.dll" -DTOOL=x86_64-w64-mingw32-objdump \
            -P "$ROOT/cmake/check_dll_imports.cmake"
}

check zip_layout check_zip_layout
check zip_dll_exports check_zip_dll_exports
check zip_readme check_zip_readme
check zip_pdb check_zip_pdb
check zip_msvc_import_library check_msvc_import_library
check zip_consumer_clang_cl check_consumer_clang_cl
check zip_consumer_mingw check_consumer_mingw
[ -x /usr/lib/wine/wineserver ] && WINEPREFIX=$WORK/wineprefix /usr/lib/wine/wineserver -w 2>/dev/null

finish
