#!/usr/bin/env bash
# Pictures of every dialog of the Windows module (x86-64 build), taken under
# wine64 on a headless X server by the e2e driver: docs/screenshots/*.png.
#   tools/screenshots.sh [OUTDIR]        (make screenshots)
# Needs build/vok, build/win64/vok-sfx.exe, wine64, Xvfb, mingw-w64, python3.
set -u
cd "$(dirname "$0")/.."
. tests/e2e/lib.sh
. tests/e2e/wine_env.sh
. tests/e2e/gui_lib.sh
out=$(mkdir -p "${1:-docs/screenshots}" && cd "${1:-docs/screenshots}" && pwd)
MODULE=$BUILD/win64/vok-sfx.exe
for need in "$VOK" "$MODULE" "$WINE"; do
    [ -f "$need" ] || { echo "missing: $need (make host win64, make deps)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vok-shots.XXXXXX")
trap 'wine_stop; rm -rf "$work"' EXIT
build_driver || exit 1
wine_start "$work/wine" || exit 1

# The payloads: a few small files, one slow to decode (for the progress bar),
# one damaged (for the red line), one encrypted, one that meets an old file.
mkdir -p "$work/files/docs" "$work/slow" "$work/secret"
printf 'Read me first.\n' > "$work/files/readme.txt"
for i in $(seq 1 300); do echo "line $i of the manual"; done > "$work/files/docs/manual.txt"
python3 - "$work/slow/data.txt" <<'PY'
import random, sys
r = random.Random(3)
words = [''.join(r.choice('etaoinshrdlu') for _ in range(r.randint(2, 8))) for _ in range(3000)]
with open(sys.argv[1], 'w') as f:
    for _ in range(60000):
        f.write(' '.join(r.choice(words) for _ in range(12)) + '\n')
PY
printf 'top secret\n' > "$work/secret/plans.txt"
find "$work/files" "$work/slow" "$work/secret" -exec touch -d '2026-06-01 12:00' {} +
(cd "$work/files" && "$VOK" a -q -m0 "$work/files.vok" .) || exit 1
(cd "$work/slow" && "$VOK" a -q -mc "$work/slow.vok" .) || exit 1
(cd "$work/secret" && "$VOK" a -q -psesame "$work/secret.vok" .) || exit 1
# A set of two volumes whose second one is missing (the module is named after
# the first volume: it asks for vol.part2.vok).
head -c 1500000 /dev/urandom > "$work/slow/noise.bin"
(cd "$work/slow" && "$VOK" a -q -m0 -v 1m "$work/vol.vok" noise.bin) && rm -f "$work/vol.part2.vok" || exit 1
printf '50a17ae8="RTL"\n' > "$work/rtl.txt"
cp "$work/files.vok" "$work/damaged.vok"
off=$(grep -abo 'line 150 of the manual' "$work/damaged.vok" | head -1 | cut -d: -f1)
printf 'X' | dd of="$work/damaged.vok" bs=1 seek="$off" conv=notrunc 2>/dev/null
cat > "$work/licence.script" <<'EOF'
License=Licence agreement
{
Example Tools 1.0

Permission is granted to use this software on any number of computers.
The software is provided as it is, without warranty of any kind.

Press Accept to go on with the installation, or Decline to leave it.
}
EOF
for a in files slow damaged secret; do "$VOK" sfx -q --module "$MODULE" "$work/$a.vok" "$work/$a.exe" || exit 1; done
"$VOK" sfx -q --module "$MODULE" --script "$work/licence.script" "$work/files.vok" "$work/licence.exe" || exit 1
"$VOK" sfx -q --module "$MODULE" "$work/vol.part1.vok" "$work/vol.part1.exe" || exit 1
"$VOK" sfx -q --module "$MODULE" --catalog examples/catalog-de.txt "$work/files.vok" "$work/german.exe" || exit 1
"$VOK" sfx -q --module "$MODULE" --catalog "$work/rtl.txt" "$work/files.vok" "$work/rtl.exe" || exit 1

failed=0
# Every run installs into the same folder of the prefix, so that the pictures
# show a plain destination instead of a temporary path.
dest_win='C:\Program Files\Example Tools'
dest="$WINEPREFIX/drive_c/Program Files/Example Tools"
# shoot NAME EXE STEP...: an empty destination, the module started, the steps.
shoot() {
    local name=$1 exe=$2; shift 2
    rm -rf "$dest"
    if [ "$name" = replace ] || [ "$name" = rename ]; then
        mkdir -p "$dest/docs"; printf 'an older manual\n' > "$dest/docs/manual.txt"
        touch -d '2024-03-01 09:30' "$dest/docs/manual.txt"
    fi
    if ! drive "$name" timeout 20000 cwd "$(winpath "$work")" start "$(winpath "$work/$exe.exe")" "$@"; then
        echo "FAILED: $name"; failed=1
    fi
}
bmp() { winpath "$work/$1.bmp"; }

shoot start files wait-dialog STARTDLG type 101 "$dest_win" shot "$(bmp start)" click 2 exit-code 255
shoot progress slow wait-dialog STARTDLG type 101 "$dest_win" click 1 expect-progress 104 15 shot "$(bmp progress)" \
    click 2 exit-code 255
shoot errors damaged wait-dialog STARTDLG type 101 "$dest_win" click 1 wait-dialog MSGBOX shot-all "$(bmp summary-box)" \
    answer OK expect-text 1 Close shot "$(bmp errors)" click 1 exit-code 3
shoot not-accessible files wait-dialog STARTDLG type 101 'Q:\Example Tools' click 1 \
    wait-dialog MSGBOX shot-all "$(bmp not-accessible-box)" answer OK exit-code 1
shoot licence licence wait-dialog LICENSEDLG shot "$(bmp licence)" click 2 exit-code 255
shoot password secret wait-dialog STARTDLG type 101 "$dest_win" click 1 wait-dialog GETPASSWORD1 type 101 sesame \
    shot "$(bmp password)" click 1 exit-code 0
shoot replace files wait-dialog STARTDLG type 101 "$dest_win" click 1 wait-dialog REPLACEFILEDLG shot "$(bmp replace)" \
    click 109 exit-code 0
shoot rename files wait-dialog STARTDLG type 101 "$dest_win" click 1 wait-dialog REPLACEFILEDLG click 110 \
    wait-dialog RENAMEDLG type 102 "docs\\manual-new.txt" shot "$(bmp rename)" click 1 exit-code 0
shoot next-volume vol.part1 wait-dialog STARTDLG type 101 "$dest_win" click 1 wait-dialog ASKNEXTVOL \
    shot "$(bmp next-volume)" click 2 wait-gone wait-dialog MSGBOX answer OK click 1 exit-code 3
shoot start-german german wait-dialog STARTDLG type 101 "$dest_win" shot "$(bmp start-german)" click 2 exit-code 255
shoot start-rtl rtl wait-dialog STARTDLG type 101 "$dest_win" shot "$(bmp start-rtl)" click 2 exit-code 255

for f in "$work"/*.bmp; do
    [ -e "$f" ] || continue
    bmp_to_png "$f" "$out/$(basename "${f%.bmp}").png" && echo "wrote $out/$(basename "${f%.bmp}").png"
done
exit $failed
