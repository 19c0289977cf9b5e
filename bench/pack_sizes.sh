#!/bin/bash
# The archiver on the whole corpus: the size of `vok a -m5 -s` against xz -9e
# of a tar of the same files, then three timings, each a ratio measured pair
# by pair in the same run (the median of the pairs' ratios, wall and CPU time):
#   -m3 with -mt 2 against -mt 1      (the gain from the second core)
#   -m5 -s against xz -6 on one core  (the best solid mode against a peer)
#   -m5 with -mt 1 against -mt 2      (the same archive, one core)
# and the archive of every -mt is checked to be the same bytes.
#
#   bench/pack_sizes.sh [VOK-BINARY] [CORPUS-DIR] [RUNS]
#
# By default VOK-BINARY is build/vok in the repository and CORPUS-DIR is
# ../shared/corpus beside it; RUNS (default 3) pairs per timing, each pair
# timed by /usr/bin/time, the two sides alternating which goes first.
# Run it under `nice -n 10` on a shared machine; it takes some minutes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
VOK=${1:-$top/build/vok}
CORPUS=${2:-$top/../shared/corpus}
RUNS=${3:-3}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

tar -C "$(dirname "$CORPUS")" -cf "$TMP/corpus.tar" "$(basename "$CORPUS")"
xz9=$(xz -9e -T1 -c "$TMP/corpus.tar" | wc -c)
"$VOK" a -q -m5 -s -mt 1 "$TMP/s1.vok" "$CORPUS"
"$VOK" a -q -m5 -s -mt 2 "$TMP/s2.vok" "$CORPUS"
"$VOK" t -q "$TMP/s1.vok" >/dev/null || { echo "vok t failed" >&2; exit 1; }
cmp -s "$TMP/s1.vok" "$TMP/s2.vok" || { echo "-mt 1 and -mt 2 differ (-m5 -s)" >&2; exit 1; }
"$VOK" a -q -m3 -mt 1 "$TMP/n1.vok" "$CORPUS"
"$VOK" a -q -m3 -mt 2 "$TMP/n2.vok" "$CORPUS"
cmp -s "$TMP/n1.vok" "$TMP/n2.vok" || { echo "-mt 1 and -mt 2 differ (-m3)" >&2; exit 1; }
size=$(stat -c %s "$TMP/s1.vok")
echo "corpus: $(stat -c %s "$TMP/corpus.tar") bytes as a tar"
echo "vok a -m5 -s: $size bytes; xz -9e: $xz9 bytes; ratio $(echo "scale=4; $size / $xz9" | bc | sed 's/^\./0./')"
echo "vok a -m3: $(stat -c %s "$TMP/n1.vok") bytes (the same for -mt 1 and -mt 2)"
printf 'RESULT\tArchiver, whole corpus in one archive, bytes (peer: xz -9e of a tar)\tvok a -m5 -s\t%d\t%d\t%s\n' \
    "$size" "$xz9" "$(awk -v a="$size" -v b="$xz9" 'BEGIN { printf "%.3f", a / b }')"

# A/B timing: RUNS pairs, the median of the pairs' ratios A/B.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
run_timed() { # COMMAND...: "WALL CPU" seconds of one run
    /usr/bin/time -o "$TMP/time" -f '%e %U %S' "$@" >/dev/null 2>&1
    awk '{ print $1, $2 + $3 }' "$TMP/time"
}
timed() { # LABEL A... -- B (B one string, run by sh -c)
    local label=$1; shift
    local a=() b i ta tb wall=() cpu=()
    while [ "$1" != "--" ]; do a+=("$1"); shift; done
    b=$2
    for ((i = 0; i < RUNS; i++)); do
        if ((i % 2)); then tb=$(run_timed sh -c "$b"); ta=$(run_timed "${a[@]}")
        else ta=$(run_timed "${a[@]}"); tb=$(run_timed sh -c "$b"); fi
        wall+=("$(echo "$ta $tb" | awk '{ printf "%.4f", $1 / $3 }')")
        cpu+=("$(echo "$ta $tb" | awk '{ printf "%.4f", $2 / $4 }')")
        echo "   pair $((i + 1)): A $ta s, B $tb s (wall, CPU)"
    done
    local mw mc
    mw=$(printf '%s\n' "${wall[@]}" | median)
    mc=$(printf '%s\n' "${cpu[@]}" | median)
    echo "== $label: median A/B wall $mw, CPU $mc"
    printf 'RESULT\tArchiver times, median of %d pairs (A / B, wall; CPU in the row after)\t%s, wall\t%s\t1\t%s\n' \
        "$RUNS" "$label" "$mw" "$mw"
    printf 'RESULT\tArchiver times, median of %d pairs (A / B, wall; CPU in the row after)\t%s, CPU\t%s\t1\t%s\n' \
        "$RUNS" "$label" "$mc" "$mc"
}
timed "-m3 -mt 2 / -mt 1" "$VOK" a -q -y -m3 -mt 2 "$TMP/x.vok" "$CORPUS" -- \
    "$VOK a -q -y -m3 -mt 1 $TMP/y.vok $CORPUS"
timed "-m5 -s (all cores) / xz -6 one core" "$VOK" a -q -y -m5 -s "$TMP/x.vok" "$CORPUS" -- \
    "sh -c 'xz -6 -T1 -c $TMP/corpus.tar >/dev/null'"
timed "-m5 -s -mt 2 / -mt 1" "$VOK" a -q -y -m5 -s -mt 2 "$TMP/x.vok" "$CORPUS" -- \
    "$VOK a -q -y -m5 -s -mt 1 $TMP/y.vok $CORPUS"
