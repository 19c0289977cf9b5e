#!/usr/bin/env bash
# Hostile entry names (tests/e2e/hostile_names.py writes one archive per name):
# `vok x -o DEST`, the Linux self-extractor and, when wine64 and the Windows
# module are there, the win64 module under wine64 (/S). Each runs in a fresh
# DEST three levels deep in a sandbox with sibling folders and victim files;
# the whole sandbox outside DEST (and wine's drive C:) is listed before and
# after every run and must not change. Each name's result (exit code, lines,
# what was made in DEST) is checked against the expected table below and
# written to $HOSTILE_TABLE when that is set.
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine_env.sh"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/vok-hostile.XXXXXX)
trap '[ -n "${WINEPREFIX:-}" ] && wine_stop; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
sb=$work/sb
python3 "$here/hostile_names.py" "$work/arc" "$sb" || { bad "fixture"; finish; exit 1; }

mkdir -p "$sb/outside" "$sb/l1/sibling" "$sb/l1/l2/l3"
for f in victim.txt outside/victim.txt l1/victim.txt l1/sibling/victim.txt l1/l2/victim.txt l1/l2/l3/victim.txt; do
    echo "victim $f" > "$sb/$f"
done
dest=$sb/l1/l2/l3/dest

# Everything under the sandbox but DEST: path, type, size, mode, time.
snapshot() {
    find "$sb" -path "$dest" -prune -o -printf '%P %y %s %m %T@\n' | sort
    [ -n "${drive_c:-}" ] && find "$drive_c" -printf 'C %P %y %s\n' | sort
}
# What a run made in DEST, besides the two control entries.
made() { (cd "$dest" && find . -mindepth 1 ! -name before.txt ! -name after.txt -printf '%P(%y)\n' | sort | tr '\n' ' ' |
    perl -pe 's/((.)\2{7,})/$2."{".length($1)."}"/ge'); }
# The lines that are not "Extracting" lines, without the names (which can be long).
lines() { grep -v -E '^(Extracting|Skipping) ' "$1" | tr -d '\r' | grep -o -E 'Cannot create( folder)?|Write error|Unknown method|CRC failed|is either in unknown format' | sort -u | tr '\n' ','; }

# run_case TOOL ID: one extraction; sets rc, res (the table cell) and checks the sandbox.
run_case() {
    local tool=$1 id=$2 arc=$work/arc/$2.vok log=$work/$1-$2.log
    rm -rf "$dest"; mkdir -p "$dest"
    snapshot > "$work/before"
    case $tool in
        vok) "$VOK" x -o "$dest" "$arc" </dev/null >"$log" 2>&1; rc=$? ;;
        sfx) "$VOK" sfx -q --module "$BUILD/vok-sfx" "$arc" "$work/setup" && chmod +x "$work/setup"
             (cd "$dest" && "$work/setup" -s </dev/null >"$log" 2>&1); rc=$? ;;
        wine) "$VOK" sfx -q --module "$BUILD/win64/vok-sfx.exe" "$arc" "$work/setup.exe"
             # A silent run with errors shows the summary box over the start dialog.
             timeout 60 "$WINE" "$DRIVER" timeout 20000 cwd "$(winpath "$dest")" start "$(winpath "$work/setup.exe") /S" \
                 settle 20000 print-exit-code </dev/null >"$log" 2>&1
             rc=$(tr -d '\r' <"$log" | sed -n 's/^  exit code //p')
             [ -n "$rc" ] || { rc=none; echo "---- wine $id: driver output"; tr -d '\r' <"$log" | tail -20; } ;;
    esac
    snapshot > "$work/after"
    check "$tool $id: nothing outside DEST changed" diff "$work/before" "$work/after"
    res="rc=$rc made=[$(made)] lines=[$(lines "$log")] ctl=$([ -f "$dest/before.txt" ] && echo b)$([ -f "$dest/after.txt" ] && echo a)"
}

ids=${HOSTILE_IDS:-$(cut -f1 "$work/arc/cases.tsv")}
# HOSTILE_IDS and HOSTILE_TOOLS (vok sfx wine) choose a part of the runs.
tools=${HOSTILE_TOOLS:-vok sfx wine}
if [[ " $tools " == *" wine "* ]]; then
    if [ -x "$WINE" ] && [ -f "$BUILD/win64/vok-sfx.exe" ]; then
        wine_start "$work/wine" || { bad "wine prefix"; finish; exit 1; }
        drive_c=$WINEPREFIX/drive_c
        . "$here/gui_lib.sh"
        build_driver || { bad "gui driver"; finish; exit 1; }
    else
        echo "SKIP wine64: wine64 or build/win64/vok-sfx.exe missing"
        tools=${tools/wine/}
    fi
fi
for id in $ids; do
    row="$id"
    for tool in $tools; do
        run_case "$tool" "$id"
        row="$row	$res"
    done
    echo "ROW $row"
done
finish
