#!/usr/bin/env bash
# Hostile entry names (tests/e2e/hostile_names.py writes one archive per name)
# extracted by `vok x -o DEST`, the Linux self-extractor (-s) and, when wine64
# and the Windows module are there, the win64 module under wine64 (/S). Every
# run gets its own DEST three levels deep in a sandbox with sibling folders
# and victim files; the whole sandbox outside the DEST folders (and wine's
# drive C:) is listed before and after each tool's runs and must not change.
# Each name's result (exit code, what was made in DEST and its data, the
# error lines, the control entries) must be the one in
# hostile_names_expected.tsv. HOSTILE_IDS and HOSTILE_TOOLS (vok sfx wine)
# choose a part of the runs; HOSTILE_TABLE=FILE writes the results there.
# Long paths: wine's ANSI file calls stop at MAX_PATH as Windows' do, so the
# plain-form long cases fail there without the \\?\ form; wine's Unicode
# calls, unlike Windows' (without its long-path setting), take a plain path
# over MAX_PATH, so u_long passes under wine either way: the name each call
# gets is checked by the win32 seam check (tests/fsys/win32/smoke.cpp).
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
# The DEST of one run: $sb/l1/l2/l3/d.TOOL.ID
dest_of() { echo "$sb/l1/l2/l3/d.$1.$2"; }

# Everything under the sandbox but the DEST folders of the runs: path, type,
# size, mode, time; and the names and sizes under wine's drive C:.
snapshot() {
    find "$sb" -printf '%P %y %s %m %T@\n' | awk -v dests="$work/dests" '
        BEGIN { while ((getline d < dests) > 0) skip[d] = 1 }
        { split($1, p, "/"); if (!(p[1] "/" p[2] "/" p[3] "/" p[4] in skip)) print }' | LC_ALL=C sort
    [ -n "${drive_c:-}" ] && find "$drive_c" -printf 'C %P %y %s\n' | LC_ALL=C sort
}
script_of() { [ -f "$work/arc/$1.script" ] && echo "--script $work/arc/$1.script"; }
# The destination of vok x: DEST, or the folder below it that ID.dest names
# (the modules get it from their script's Path=).
out_of() { if [ -f "$work/arc/$2.dest" ]; then echo "$1/$(tr '\\' / <"$work/arc/$2.dest")"; else echo "$1"; fi; }

ids=${HOSTILE_IDS:-$(cut -f1 "$work/arc/cases.tsv")}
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
for tool in $tools; do
    for id in $ids; do echo "l1/l2/l3/d.$tool.$id"; mkdir -p "$(dest_of "$tool" "$id")"; done >> "$work/dests"
done

for tool in $tools; do
    snapshot > "$work/before.$tool"
    case $tool in
        vok) for id in $ids; do
                 "$VOK" x -o "$(out_of "$(dest_of vok "$id")" "$id")" "$work/arc/$id.vok" </dev/null >"$work/vok.$id.log" 2>&1
                 echo $? > "$work/vok.$id.rc"
             done ;;
        sfx) for id in $ids; do
                 d=$(dest_of sfx "$id")
                 # shellcheck disable=SC2046
                 "$VOK" sfx -q --module "$BUILD/vok-sfx" $(script_of "$id") "$work/arc/$id.vok" "$work/arc/$id.run"
                 (cd "$d" && "$work/arc/$id.run" -s </dev/null >"$work/sfx.$id.log" 2>&1); echo $? > "$work/sfx.$id.rc"
             done ;;
        wine) # One driver run for all: a silent run with errors ends with the summary box over the start
             # dialog (or with Close after a fatal error), which the driver answers.
             : > "$work/steps"
             for id in $ids; do
                 d=$(dest_of wine "$id")
                 # shellcheck disable=SC2046
                 "$VOK" sfx -q --module "$BUILD/win64/vok-sfx.exe" $(script_of "$id") "$work/arc/$id.vok" "$work/arc/$id.exe"
                 printf 'say "case %s"\ncwd "%s"\nstart "%s /S"\nsettle 20000\nprint-exit-code\n' "$id" \
                     "$(winpath "$d" | sed 's/\\/\\\\/g')" "$(winpath "$work/arc/$id.exe" | sed 's/\\/\\\\/g')" >> "$work/steps"
             done
             # To a file: wine's server keeps a pipe open after the run.
             timeout 600 "$WINE" "$DRIVER" -f "$(winpath "$work/steps")" </dev/null >"$work/wine.raw" 2>&1
             tr -d '\r' <"$work/wine.raw" > "$work/wine.out"
             awk -v dir="$work" '/^  say case / { id = $3; next }
                 id != "" { print > (dir "/wine." id ".log") }
                 /^  exit code / { print $3 > (dir "/wine." id ".rc") }' "$work/wine.out" ;;
    esac
    snapshot > "$work/after.$tool"
    check "$tool: nothing outside the DEST folders changed" diff "$work/before.$tool" "$work/after.$tool"
done

# Each run's result against the expected one, all in one process: exit code,
# what was made in DEST besides the control entries (long runs of one
# character shortened to c{N}, the work folder to W) and its data, the error
# lines without their names, the control entries extracted; for the cases
# marked "meta" in cases.tsv also which of the things made are read-only (ro)
# and carry the entry's time (t). A case with ID.dest is looked at in the
# folder that names below DEST.
python3 - "$work" "$here/hostile_names_expected.tsv" "${HOSTILE_TABLE:-/dev/null}" $tools -- $ids <<'PY' >"$work/results"
import os, re, sys
work, expected_file, table = sys.argv[1:4]
sep = sys.argv.index("--")
tools, ids = sys.argv[4:sep], sys.argv[sep + 1:]
expected = {}
for line in open(expected_file, encoding="utf-8"):
    if line.strip() and not line.startswith("#"):
        f = line.rstrip("\n").split("\t")
        expected[f[0]] = {"linux": f[1], "wine": f[2]}
rel_work = work.lstrip("/")
sys.path.insert(0, os.path.dirname(os.path.abspath(expected_file)))
from hostile_names import ENTRY_TIME
meta_ids = {l.split("\t")[0] for l in open(os.path.join(work, "arc/cases.tsv"), encoding="utf-8")
            if l.rstrip("\n").endswith("\tmeta")}

def shorten(text):
    return re.sub(r"((.)\2{7,})", lambda m: "%s{%d}" % (m.group(2), len(m.group(1))), text.replace(rel_work, "W"))

def result(tool, cid):
    d = os.path.join(work, "sb/l1/l2/l3", "d.%s.%s" % (tool, cid))
    if os.path.isfile(os.path.join(work, "arc", cid + ".dest")):
        d = os.path.join(d, open(os.path.join(work, "arc", cid + ".dest")).read().strip().replace("\\", "/"))
    made, data, meta = [], [], []
    by_name = lambda s: s.encode("utf-8", "surrogateescape")
    for root, dirs, files in os.walk(d):
        for n in dirs + files:
            p = os.path.relpath(os.path.join(root, n), d)
            if p in ("before.txt", "after.txt"):
                continue
            is_dir = n in dirs
            made.append("%s(%s)" % (p, "d" if is_dir else "f"))
            if not is_dir:
                data.append((p, open(os.path.join(root, n), "rb").read().decode("utf-8", "replace")))
            st = os.lstat(os.path.join(root, n))
            marks = [m for m, on in (("ro", not st.st_mode & 0o200), ("t", abs(st.st_mtime - ENTRY_TIME) < 2)) if on]
            if marks:
                meta.append("%s(%s)" % (p, ",".join(marks)))
    made = shorten(" ".join(sorted(made, key=by_name)))
    data = "".join(t for _, t in sorted(data, key=lambda x: x[0].encode("utf-8", "surrogateescape"))).replace("\n", " ")
    try:
        rc = open(os.path.join(work, "%s.%s.rc" % (tool, cid))).read().strip()
    except OSError:
        rc = "none"
    try:
        log = open(os.path.join(work, "%s.%s.log" % (tool, cid)), encoding="utf-8", errors="replace").read()
    except OSError:
        log = ""
    lines = sorted(set(re.findall(r"Cannot create(?: folder)?|Write error|Unknown method|CRC failed", log)))
    ctl = ("b" if os.path.isfile(os.path.join(d, "before.txt")) else "") + \
          ("a" if os.path.isfile(os.path.join(d, "after.txt")) else "")
    got = "rc=%s made=[%s%s] data=[%s] lines=[%s] ctl=%s" % (rc, made, " " if made else "", data,
                                                           "".join(l + "," for l in lines), ctl)
    if cid in meta_ids:
        got += " meta=[%s]" % shorten(" ".join(sorted(meta, key=by_name)))
    return got

with open(table, "w", encoding="utf-8") as t:
    for cid in ids:
        row = [cid]
        for tool in tools:
            got = result(tool, cid)
            want = expected.get(cid, {}).get("wine" if tool == "wine" else "linux")
            print("%s %s %s: %s" % ("PASS" if got == want else "FAIL", tool, cid, want))
            if got != want:
                print("     got: " + got)
            row.append(got)
        t.write("\t".join(row) + "\n")
PY
cat "$work/results"
pass=$((pass + $(grep -c '^PASS' "$work/results"))); fail=$((fail + $(grep -c '^FAIL' "$work/results")))
finish
