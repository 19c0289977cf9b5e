#!/usr/bin/env bash
# Peak memory of the Linux console module: the resident-set peak (GNU time's
# %M) while it extracts self-extractors of each kind, next to what the
# archive's headers make it allocate: the decoder's window (4 MiB, the one
# window size of the format), the context model's heap ((M + 1) MiB, M from
# the model's block header: the archiver's -mcO:MB writes MB - 1) and the
# filter machine's memory (256 KiB + 4 bytes) when filters are present. The
# budget is that plus 8 MiB for the program itself and its buffers.
#   bench/peak_memory.sh [BUILD_DIR]     (default build/; needs vok and vok-sfx)
# Prints a table for bench/README.md; each peak is the largest of 3 runs.
# Needs GNU time (/usr/bin/time, Debian package "time") and python3.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$top/build}" && pwd)
VOK=$BUILD/vok
MODULE=$BUILD/vok-sfx
[ -x /usr/bin/time ] || { echo "GNU time is missing: apt-get install time"; exit 1; }
[ -x "$VOK" ] && [ -x "$MODULE" ] || { echo "$VOK or $MODULE is missing (make host)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vok-peak.XXXXXX")
trap 'rm -rf "$work"' EXIT
MB=${PEAK_TEXT_MB:-16}

# The payloads: text (words and numbers, so that a model keeps growing), and
# for the filters an x86-64 executable (the archiver itself), a 24-bit bitmap
# and a 16-bit stereo sound.
gen="python3 $top/tests/e2e/gen_data.py"
mkdir -p "$work/text" "$work/stored" "$work/filtered"
$gen text "$work/text/words.txt" $((MB << 20)) 3
$gen noise "$work/stored/noise.bin" $((MB << 20)) 3
$gen bitmap "$work/filtered/picture.bmp" 1024 768
$gen sound "$work/filtered/sound.wav" 8 3
cp "$VOK" "$work/filtered/program"

# name | source folder | archiver options | declared KiB (window + model + filter memory)
window=4096
filter_mem=257
rows=(
    "stored|stored|-m0|$window"
    "LZ|text|-m3 -mf-|$window"
    "PPM 16 MiB|text|-s -mc8:16|$((window + 16 * 1024))"
    "PPM 64 MiB|text|-s -mc8:64|$((window + 64 * 1024))"
    "PPM 255 MiB|text|-s -mc8:255|$((window + 255 * 1024))"
    "PPM 256 MiB (largest)|text|-s -mc8:256|$((window + 256 * 1024))"
    "filtered (x86, image, sound)|filtered|-m3|$((window + filter_mem))"
)
kib() { echo "$(( ($1 + 512) / 1024 ))"; }
printf '| archive | unpacked | packed | declared by its headers | peak RSS | budget (declared + 8 MiB) | within |\n'
printf '|---|---:|---:|---:|---:|---:|---|\n'
over=0
for r in "${rows[@]}"; do
    IFS='|' read -r name src opts declared <<<"$r"
    (cd "$work/$src" && "$VOK" a -q $opts "$work/a.vok" .)
    "$VOK" sfx -q --module "$MODULE" "$work/a.vok" "$work/setup"
    peak=0
    for i in 1 2 3; do
        rm -rf "$work/out"; mkdir "$work/out"
        (cd "$work/out" && /usr/bin/time -f %M -o "$work/rss" "$work/setup" </dev/null >/dev/null 2>&1) ||
            { echo "$name: the module failed"; exit 1; }
        diff -rq "$work/$src" "$work/out" >/dev/null || { echo "$name: extracted files differ"; exit 1; }
        m=$(cat "$work/rss")
        [ "$m" -gt "$peak" ] && peak=$m
    done
    budget=$((declared + 8192))
    within=yes; [ "$peak" -le "$budget" ] || { within=NO; over=1; }
    printf '| %s | %s MiB | %s MiB | %s MiB | %s MiB | %s MiB | %s |\n' "$name" \
        "$(kib "$(du -sk "$work/$src" | cut -f1)")" "$(kib "$(( $(stat -c %s "$work/a.vok") / 1024 ))")" \
        "$(awk -v k="$declared" 'BEGIN { printf "%.1f", k / 1024 }')" \
        "$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')" \
        "$(awk -v k="$budget" 'BEGIN { printf "%.1f", k / 1024 }')" "$within"
    printf 'RESULT\tPeak memory of extraction, MiB (peer: what the headers declare + 8 MiB)\t%s\t%.1f\t%.1f\t%.2f\n' \
        "$name" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$(awk -v k="$budget" 'BEGIN { print k / 1024 }')" \
        "$(awk -v a="$peak" -v b="$budget" 'BEGIN { print a / b }')"
    rm -f "$work/a.vok" "$work/setup"
done
exit $over
