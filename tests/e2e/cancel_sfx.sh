#!/usr/bin/env bash
# Cancel at any moment, Linux console module: the self-extractor runs on a
# terminal of its own and is stopped at random moments of a long extraction
# (Ctrl-C typed on the terminal, or SIGTERM), non-solid and solid, with
# encrypted file data and without, and in TempMode. Every stopped run must
# end with 255, leave no half-written file (each file left is identical to
# the source) and, in TempMode, no temporary folder. Details in
# cancel_points.py; CANCEL_POINTS (default 50) stops per configuration,
# CANCEL_SEED (default: random, printed) repeats a run.
set -u
. "$(dirname "$0")/lib.sh"
MODULE=$BUILD/vok-sfx
if [ ! -x "$MODULE" ] || [ ! -x "$VOK" ]; then
    echo "build/vok-sfx or build/vok is missing (make host)"; bad "setup"; finish; exit 1
fi
if ! command -v python3 >/dev/null; then
    echo "python3 is missing"; bad "setup"; finish; exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
points=${CANCEL_POINTS:-50}
seed=${CANCEL_SEED:-$RANDOM}
echo "CANCEL_SEED=$seed CANCEL_POINTS=$points"
work=$(mktemp -d "${TMPDIR:-/tmp}/vok-cancel.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- The payload: text files of several sizes (long enough that a run lasts a
# tenth of a second or more) and one that does not compress
mkdir -p "$work/src/sub"
i=0
for n in 100 20000 300000 $((1 << 20)) $((2 << 20)) $((3 << 20)) 500000 $((2 << 20)) $((8 << 20)) $((6 << 20)); do
    python3 "$here/gen_data.py" text "$work/src/$([ $((i % 2)) = 1 ] && echo sub/)file$i.txt" "$n" "$i"
    i=$((i + 1))
done
python3 "$here/gen_data.py" noise "$work/src/noise.bin" $((1 << 20)) 1
printf 'TempMode\n' > "$work/tempmode.txt"
# name | archiver options (or the name of an archive made before) | cancel_points.py options | sfx options
configs=(
    "plain|-m3||"
    "solid|-m3 -s||"
    "encrypted|-m3 -psecret|--password secret|"
    "encrypted-solid|-m3 -s -psecret|--password secret|"
    "tempmode|solid||--script $work/tempmode.txt"
)
for c in "${configs[@]}"; do
    IFS='|' read -r name aopts popts sopts <<<"$c"
    archive=$work/$aopts.vok
    if [ ! -f "$archive" ]; then
        archive=$work/$name.vok
        (cd "$work/src" && "$VOK" a -q $aopts "$archive" .) || { bad "$name: vok a"; continue; }
    fi
    "$VOK" sfx -q --module "$MODULE" $sopts "$archive" "$work/$name-setup" || { bad "$name: vok sfx"; continue; }
    n=$points
    [ "$name" = tempmode ] && n=$(( (points + 4) / 5 ))
    python3 "$here/cancel_points.py" "$work/$name-setup" "$work/src" "$work/$name" "$n" "$seed" $popts \
        $([ "$name" = tempmode ] && echo --tempmode) >"$work/$name.log" 2>&1
    rc=$?
    sed "s/^/    $name: /" "$work/$name.log" | grep -v '^ *$' | head -40
    check "$name: $n stops, each 255 with no half-written file$([ "$name" = tempmode ] && echo ' and no temporary folder')" [ "$rc" = 0 ]
done
finish
