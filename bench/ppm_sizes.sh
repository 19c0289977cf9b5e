#!/bin/bash
# PPM sizes on the text files of the corpus against xz -6: one row a file,
# one column a setting, each cell the archive size and its ratio to xz -6,
# then the sums and the CPU time of each setting (all files, as a ratio to
# xz -6 in the same run).
#
#   bench/ppm_sizes.sh [VOK-BINARY] [CORPUS-DIR] [SETTING...]
#
# By default VOK-BINARY is build-ppmenc/vok in the repository (how to build
# it: bench/README.md) and CORPUS-DIR is ../shared/corpus beside it.
#
# Settings are vok a options; by default the automatic context model (-mc),
# the fixed orders 8 and 22 at 64 MiB, and -m5 (LZ or the context model per
# file). Archive sizes include the archive's headers (about 100 bytes).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
VOK=${1:-$top/build-ppmenc/vok}
CORPUS=${2:-$top/../shared/corpus}
shift $(( $# < 2 ? $# : 2 ))
SETTINGS=("$@")
[ ${#SETTINGS[@]} -gt 0 ] || SETTINGS=(-mc -mc8:64 -mc22:64 -m5)
FILES=(GPL-3.txt debian-reference-ch09.html freedesktop.org.xml src-c-cxx.tar english-perlpod.txt)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

cpu() { # CPU seconds (user + system) of a command, its output discarded
    /usr/bin/time -f "%U %S" -o "$TMP/t" "$@" >/dev/null 2>&1
    awk '{ printf "%.2f", $1 + $2 }' "$TMP/t"
}

declare -A XZ SIZE
xz_total=0
xz_cpu=0
for f in "${FILES[@]}"; do
    XZ[$f]=$(xz -6 -k -c "$CORPUS/$f" | wc -c)
    xz_total=$((xz_total + XZ[$f]))
    xz_cpu=$(echo "$xz_cpu + $(cpu sh -c "xz -6 -k -c '$CORPUS/$f' >/dev/null")" | bc)
done
declare -A TOTAL CPU
for s in "${SETTINGS[@]}"; do
    TOTAL[$s]=0
    CPU[$s]=0
    for f in "${FILES[@]}"; do
        rm -f "$TMP/a.vok"
        t=$(cpu "$VOK" a -q "$s" "$TMP/a.vok" "$CORPUS/$f")
        "$VOK" t -q "$TMP/a.vok" >/dev/null || { echo "vok t failed: $s $f" >&2; exit 1; }
        SIZE[$s,$f]=$(stat -c %s "$TMP/a.vok")
        TOTAL[$s]=$((TOTAL[$s] + SIZE[$s,$f]))
        CPU[$s]=$(echo "${CPU[$s]} + $t" | bc)
    done
done

ratio() { echo "scale=3; $1 / $2" | bc | sed 's/^\./0./'; }
printf '| file | xz -6 |'
for s in "${SETTINGS[@]}"; do printf ' %s |' "$s"; done
printf '\n|---|---|'
for s in "${SETTINGS[@]}"; do printf -- '---|'; done
printf '\n'
for f in "${FILES[@]}"; do
    printf '| %s | %d |' "$f" "${XZ[$f]}"
    for s in "${SETTINGS[@]}"; do printf ' %d (%s) |' "${SIZE[$s,$f]}" "$(ratio "${SIZE[$s,$f]}" "${XZ[$f]}")"; done
    printf '\n'
done
printf '| **sum** | %d |' "$xz_total"
for s in "${SETTINGS[@]}"; do printf ' **%d (%s)** |' "${TOTAL[$s]}" "$(ratio "${TOTAL[$s]}" "$xz_total")"; done
printf '\n| CPU s (ratio to xz) | %s |' "$xz_cpu"
for s in "${SETTINGS[@]}"; do printf ' %s (%s) |' "${CPU[$s]}" "$(ratio "${CPU[$s]}" "$xz_cpu")"; done
printf '\n'
# Summary rows for bench/run-all.sh.
for s in "${SETTINGS[@]}"; do
    printf 'RESULT\tArchive size of the text files, bytes (peer: xz -6)\tvok a %s\t%d\t%d\t%s\n' \
        "$s" "${TOTAL[$s]}" "$xz_total" "$(ratio "${TOTAL[$s]}" "$xz_total")"
done
