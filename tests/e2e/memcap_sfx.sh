#!/usr/bin/env bash
# Memory caps, Linux console module: the same self-extractors run under a
# sweep of address-space limits (ulimit -v) that crosses the point where the
# decoder's window (LZ), the largest context model the format allows (PPM
# with M = 255: a 256 MiB heap) or the filter machine's memory can no longer
# be had. Every run that starts must end with 0 and every file identical, or
# cleanly with 8, "Not enough memory" as its last line and no half-written
# file; each sweep must see both ends. A run whose C library cannot even be
# loaded under the limit never started the module and is passed over.
set -u
. "$(dirname "$0")/lib.sh"
MODULE=$BUILD/vok-sfx
if [ ! -x "$MODULE" ] || [ ! -x "$VOK" ]; then
    echo "build/vok-sfx or build/vok is missing (make host)"; bad "setup"; finish; exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vok-memcap.XXXXXX")
trap 'rm -rf "$work"' EXIT

here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/text" "$work/filtered"
python3 "$here/gen_data.py" text "$work/text/a.txt" 300000 9
python3 "$here/gen_data.py" text "$work/text/b.txt" $((1 << 20)) 10
python3 "$here/gen_data.py" bitmap "$work/filtered/picture.bmp" 512 256   # the image filter's rows
make_setup() {  # NAME SOURCE OPTIONS...
    local name=$1 src=$2; shift 2
    (cd "$work/$src" && "$VOK" a -q "$@" "$work/$name.vok" .) && \
        "$VOK" sfx -q --module "$MODULE" "$work/$name.vok" "$work/$name-setup"
}
make_setup lz text -m3 -mf- || bad "lz: vok a / sfx"
make_setup ppm text -s -mc8:256 || bad "ppm: vok a / sfx"
make_setup filtered filtered -m3 || bad "filtered: vok a / sfx"
make_setup unfiltered filtered -m3 -mf- || bad "unfiltered: vok a / sfx"
check "the bitmap is filtered (smaller than without filters)" \
    [ "$(stat -c %s "$work/filtered.vok")" -lt "$(stat -c %s "$work/unfiltered.vok")" ]

# sweep NAME SOURCE LIMITS_MIB...: one run per limit; prints the limits that gave 8
# and 0 and counts every run that broke the rules.
sweep() {
    local name=$1 src=$2; shift 2
    local mib rc d wrong=0 eights="" zeros="" skipped=0
    for mib in "$@"; do
        d=$work/run-$name-$mib
        mkdir -p "$d"
        (cd "$d" && ulimit -v $((mib * 1024)) && exec "$work/$name-setup" </dev/null >"$d.out" 2>"$d.err"); rc=$?
        if [ "$rc" = 127 ] && grep -q 'error while loading shared libraries' "$d.err"; then
            skipped=$((skipped + 1)); rm -rf "$d"; continue
        fi
        case $rc in
            0)  zeros="$zeros $mib"
                diff -rq "$work/$src" "$d" >/dev/null || { echo "  $mib MiB: 0 but the files differ"; wrong=$((wrong + 1)); } ;;
            8)  eights="$eights $mib"
                [ "$(tail -n 1 "$d.err")" = "Not enough memory" ] ||
                    { echo "  $mib MiB: 8 without the line; stderr ends: $(tail -n 2 "$d.err")"; wrong=$((wrong + 1)); }
                local f
                for f in $(cd "$d" && find . -type f); do
                    cmp -s "$d/$f" "$work/$src/$f" || { echo "  $mib MiB: $f left behind unfinished"; wrong=$((wrong + 1)); }
                done ;;
            *)  echo "  $mib MiB: exit code $rc; stderr ends: $(tail -n 2 "$d.err")"; wrong=$((wrong + 1)) ;;
        esac
        rm -rf "$d" "$d.out" "$d.err"
    done
    echo "  $name: 8 at MiB:${eights:- none}; 0 at MiB:${zeros:- none}; not started: $skipped"
    check "$name: every run ends with 0 or a clean 8" [ "$wrong" = 0 ]
    check "$name: the sweep crosses the threshold (both 8 and 0 seen)" [ -n "$eights" -a -n "$zeros" ]
}
sweep lz text $(seq 2 1 16)
sweep filtered filtered $(seq 2 1 16)
sweep ppm text $(seq 236 4 284)
finish
