#!/usr/bin/env bash
# Builds the Debian packages of packaging/debian/control from a configured and
# built tree (configured for the prefix /usr with ZT_SYSTEM_INSTALL=ON):
# each package gets the files of its install components, stripped, with their
# debug information in PACKAGE-dbgsym, the copyright file, the changelog and
# its control files (dependencies from dpkg-shlibdeps, a shlibs file for a
# shared library, its symbols file from packaging/debian/PACKAGE.symbols
# through dpkg-gensymbols, the triggers and maintainer scripts of
# packaging/debian/PACKAGE.{triggers,postinst,prerm,...}).
#   debian_packages.sh BUILD_DIR OUT_DIR
# Prints the path of every package it wrote.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
meta=$root/packaging/debian

version=$(dpkg-parsechangelog -l "$meta/changelog" -S Version)
project_version=$(sed -n 's/^#define ZT_PROJECT_VERSION "\(.*\)"$/\1/p' "$build/generated/version.h")
if [ "$version" != "$project_version" ]; then
    echo "debian_packages: packaging/debian/changelog is at $version, the project at $project_version:" \
         "add a changelog entry" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
maintainer=$(sed -n 's/^Maintainer: //p' "$meta/control")

# dpkg-gencontrol and dpkg-shlibdeps work in a source tree: debian/control,
# debian/changelog and each package's tree as debian/PACKAGE.
work=$build/debian-packages
rm -rf "$work"
mkdir -p "$work/debian" "$out"
cp "$meta/control" "$meta/changelog" "$work/debian/"

# The value of field $2 in the paragraph of package $1.
control_field() {
    awk -v package="$1" -v field="$2" 'BEGIN { RS = ""; FS = "\n" }
        $0 ~ "(^|\n)Package: " package "(\n|$)" {
            for (i = 1; i <= NF; i++) if (index($i, field ": ") == 1) print substr($i, length(field) + 3)
        }' "$meta/control"
}

copyright=$work/copyright
{
    sed '/^@OFL_TEXT@$/,$d' "$meta/copyright.in"
    sed -e 's/^$/./' -e 's/^/ /' "$root/packaging/OFL-1.1.txt"
} >"$copyright"

elf_files() { find "$1" -type f -exec sh -c 'head -c 4 "$1" | grep -q "^.ELF"' _ {} \; -print | sort; }

# Moves the debug information of every ELF file of package tree $1 into the
# tree $2 (by build id), strips the files as dh_strip does.
split_debug() {
    local tree=$1 debug_tree=$2 file id
    while read -r file; do
        id=$(readelf -n "$file" | sed -n 's/^ *Build ID: \([0-9a-f]*\)$/\1/p')
        if [ -z "$id" ]; then
            echo "debian_packages: $file has no build id" >&2
            return 1
        fi
        mkdir -p "$debug_tree/usr/lib/debug/.build-id/${id:0:2}"
        objcopy --only-keep-debug --compress-debug-sections "$file" \
            "$debug_tree/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
        chmod 0644 "$debug_tree/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
        if [[ $(basename "$file") == *.so* ]]; then
            strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
        else
            strip --remove-section=.comment --remove-section=.note "$file"
        fi
        echo "$id"
    done < <(elf_files "$tree")
}

# A shlibs line for every shared library with a soname in tree $2 of package $1.
write_shlibs() {
    local package=$1 tree=$2 file soname
    while read -r file; do
        soname=$(objdump -p "$file" | awk '$1 == "SONAME" { print $2 }')
        [[ $soname =~ ^(.+)\.so\.([0-9]+)$ ]] || continue
        echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} $package (>= $version)"
    done < <(elf_files "$tree") | sort -u >"$work/$package.shlibs"
    if [ -s "$work/$package.shlibs" ]; then
        cp "$work/$package.shlibs" "$tree/DEBIAN/shlibs"
    fi
}

# Modes as dh_fixperms leaves them; times no later than the changelog's entry,
# so that the same sources give the same packages.
timestamp=$(dpkg-parsechangelog -l "$meta/changelog" -S Timestamp)
normalise_modes() {
    find "$1" -type d -exec chmod 0755 {} +
    find "$1" -type f -exec chmod go-w {} +
    find "$1" -newermt "@$timestamp" -exec touch -h -d "@$timestamp" {} +
}

# Files of the installed tree under $1 for DEBIAN/md5sums.
write_md5sums() {
    (cd "$1" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 -r md5sum) \
        >"$1/DEBIAN/md5sums"
}

# The control files' modes: the maintainer scripts executable, the rest not.
control_modes() {
    local file
    for file in "$1"/DEBIAN/*; do
        case ${file##*/} in
            preinst | postinst | prerm | postrm) chmod 0755 "$file" ;;
            *) chmod 0644 "$file" ;;
        esac
    done
}

# Stage every package first: dpkg-shlibdeps of one package reads the shlibs
# files of the others.
packages=()
for package in $(sed -n 's/^Package: //p' "$meta/control"); do
    tree=$work/debian/$package
    for component in $(control_field "$package" X-Components); do
        DESTDIR=$tree cmake --install "$build" --component "$component" >/dev/null
    done
    if [ -z "$(find "$tree" -type f 2>/dev/null)" ]; then
        rm -rf "$tree"
        echo "debian_packages: $package: its components install nothing here, left out" >&2
        continue
    fi
    packages+=("$package")
    mkdir -p "$tree/DEBIAN"
    # Manual pages go compressed, as dh_compress leaves them.
    if [ -d "$tree/usr/share/man" ]; then
        find "$tree/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} +
    fi
    build_ids=$(split_debug "$tree" "$work/debian/$package-dbgsym")
    echo "$build_ids" >"$work/$package.build-ids"
    write_shlibs "$package" "$tree"
    doc=$tree/usr/share/doc/$package
    mkdir -p "$doc"
    cp "$copyright" "$doc/copyright"
    gzip -9n <"$meta/changelog" >"$doc/changelog.gz"
    # The project's attribution notices travel with every package.
    if [ -f "$root/NOTICE" ]; then
        cp "$root/NOTICE" "$doc/NOTICE"
    fi
    if [ -f "$meta/$package.triggers" ]; then
        cp "$meta/$package.triggers" "$tree/DEBIAN/triggers"
    fi
    for script in preinst postinst prerm postrm; do
        if [ -f "$meta/$package.$script" ]; then
            install -m 0755 "$meta/$package.$script" "$tree/DEBIAN/$script"
        fi
    done
    # A symbol that went away fails the build (dpkg-gensymbols' default level);
    # the package check compares the whole list.
    if [ -f "$meta/$package.symbols" ]; then
        (cd "$work" && dpkg-gensymbols -q -p"$package" -P"$tree" -v"$version" -I"$meta/$package.symbols" \
            -O"$tree/DEBIAN/symbols")
    fi
done

for package in "${packages[@]}"; do
    tree=$work/debian/$package
    substvars=$work/$package.substvars
    echo "shlibs:Depends=" >"$substvars"
    mapfile -t elves < <(elf_files "$tree")
    if ((${#elves[@]})); then
        (cd "$work" && dpkg-shlibdeps -T"$substvars" -e"${elves[@]}")
    fi
    normalise_modes "$tree"
    (cd "$work" && dpkg-gencontrol -p"$package" -P"$tree" -T"$substvars" -f"$work/files")
    write_md5sums "$tree"
    control_modes "$tree"
    deb=$out/${package}_${version}_$(sed -n 's/^Architecture: //p' "$tree/DEBIAN/control").deb
    SOURCE_DATE_EPOCH=$timestamp dpkg-deb --root-owner-group -Zxz --build "$tree" "$deb" >/dev/null
    echo "$deb"

    debug_tree=$work/debian/$package-dbgsym
    [ -d "$debug_tree" ] || continue
    multi_arch=$(control_field "$package" Multi-Arch)
    mkdir -p "$debug_tree/DEBIAN" "$debug_tree/usr/share/doc"
    ln -s "$package" "$debug_tree/usr/share/doc/$package-dbgsym"
    normalise_modes "$debug_tree"
    {
        echo "Package: $package-dbgsym"
        echo "Source: $(sed -n 's/^Source: //p' "$meta/control")"
        echo "Version: $version"
        echo "Auto-Built-Package: debug-symbols"
        echo "Architecture: $arch"
        echo "Maintainer: $maintainer"
        echo "Installed-Size: $(du -sk --exclude=DEBIAN "$debug_tree" | cut -f1)"
        echo "Depends: $package (= $version)"
        echo "Section: debug"
        echo "Priority: optional"
        [ -n "$multi_arch" ] && echo "Multi-Arch: $multi_arch"
        echo "Description: debug symbols for $package"
        echo "Build-Ids: $(tr '\n' ' ' <"$work/$package.build-ids" | sed 's/ $//')"
    } >"$debug_tree/DEBIAN/control"
    write_md5sums "$debug_tree"
    control_modes "$debug_tree"
    deb=$out/${package}-dbgsym_${version}_$arch.deb
    SOURCE_DATE_EPOCH=$timestamp dpkg-deb --root-owner-group -Zxz --build "$debug_tree" "$deb" >/dev/null
    echo "$deb"
done
