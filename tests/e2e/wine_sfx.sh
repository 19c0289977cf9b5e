#!/usr/bin/env bash
# The Windows module (x86-64 build) under wine64, run silently (/S: the start
# dialog is not shown): self-extractors made by the Linux archiver extract
# byte-identical trees with exit code 0 and write their lines to standard
# output; the Windows archiver's archives are read by the Linux one and back.
# Damaged data (code 3, the dialog with Close and the summary) is driven in
# the GUI tests.
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine_env.sh"
MODULE=$BUILD/win64/vok-sfx.exe
WVOK=$BUILD/win64/vok.exe
if [ ! -x "$WINE" ] || [ ! -f "$MODULE" ]; then
    echo "wine64 or the Windows module is missing"; bad "setup"; finish; exit 1
fi
work=$(mktemp -d /tmp/vok-wine.XXXXXX)
trap 'wine_stop; chmod -R u+w "$work"; rm -rf "$work"' EXIT
wine_start "$work/wine" || { bad "wine prefix"; finish; exit 1; }
make_sample_tree "$work/src"

for variant in "-m0" "-m3" "-m5 -s"; do
    name=$(echo "$variant" | tr -d ' ')
    (cd "$work/src" && "$VOK" a -q $variant "$work/$name.vok" .) || { bad "$name: vok a"; continue; }
    "$VOK" sfx -q --module "$MODULE" "$work/$name.vok" "$work/$name-setup.exe" || { bad "$name: sfx"; continue; }
    mkdir -p "$work/run$name"
    (cd "$work/run$name" && timeout 120 "$WINE" "$work/$name-setup.exe" /S >"$work/$name.log" 2>&1); rc=$?
    check "win64 $name: exit code 0" [ "$rc" = 0 ]
    check "win64 $name: identical tree with times" same_tree "$work/src" "$work/run$name"
    check "win64 $name: lines on stdout" grep -q 'Extracting hello.txt' "$work/$name.log"
done

# The other spelling of the silent switch; the tail does not disturb the run.
mkdir -p "$work/runS"
(cd "$work/runS" && timeout 120 "$WINE" "$work/-m3-setup.exe" -s extra >/dev/null 2>&1); rc=$?
check "win64 -s: exit code 0" [ "$rc" = 0 ]
check "win64 -s: extracted" same_tree "$work/src" "$work/runS"

# The Windows archiver: an archive it writes is read by the Linux archiver.
if [ -f "$WVOK" ]; then
    (cd "$work/src" && timeout 120 "$WINE" "$WVOK" a -q -m3 "$(winpath "$work/w.vok")" docs hello.txt >/dev/null 2>&1); rc=$?
    check "vok.exe a: exit code 0" [ "$rc" = 0 ]
    "$VOK" x -q -o "$work/wx" "$work/w.vok"; check "Linux vok reads vok.exe's archive" [ $? = 0 ]
    check "vok.exe archive: contents" cmp -s "$work/src/docs/deep/deeper/text.txt" "$work/wx/docs/deep/deeper/text.txt"
    check "vok.exe archive: sub-second time kept" \
        [ "$(stat -c %y "$work/src/hello.txt" | cut -c1-27)" = "$(stat -c %y "$work/wx/hello.txt" | cut -c1-27)" ]
    (cd "$work" && mkdir -p wxx && cd wxx && timeout 120 "$WINE" "$WVOK" x -q "$(winpath "$work/-m5-s.vok")" >/dev/null 2>&1); rc=$?
    check "vok.exe x of a solid archive: exit code 0" [ "$rc" = 0 ]
    check "vok.exe x: identical tree" same_tree "$work/src" "$work/wxx"
fi
finish
