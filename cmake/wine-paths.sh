# Sourced by the scripts that run Windows programs under Wine (POSIX sh).

# Sets and exports ZT_WINEPREFIX, unless it is set already: the folder
# "wineprefix" at the top of the build tree that holds the program $1 (its
# CMakeCache.txt marks the top), or beside the program outside a build tree.
zt_wine_prefix() {
    if [ -z "${ZT_WINEPREFIX:-}" ]; then
        zt_dir=$(cd "$(dirname "$1")" && pwd)
        while [ "$zt_dir" != / ] && [ ! -f "$zt_dir/CMakeCache.txt" ]; do zt_dir=$(dirname "$zt_dir"); done
        [ "$zt_dir" = / ] && zt_dir=$(cd "$(dirname "$1")" && pwd)
        ZT_WINEPREFIX=$zt_dir/wineprefix
    fi
    export ZT_WINEPREFIX
}

# The Windows name of the path $1 below / (Wine's drive Z:).
zt_windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }
