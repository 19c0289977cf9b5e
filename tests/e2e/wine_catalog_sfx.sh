#!/usr/bin/env bash
# Message catalogs in the Windows module (x86-64 build) under wine64: a
# self-extractor with the shipped German catalog writes its pane lines in
# German; a catalog appended behind the archive lies after the archive's
# signature and is not read.
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine_env.sh"
MODULE=$BUILD/win64/vok-sfx.exe
if [ ! -x "$WINE" ] || [ ! -f "$MODULE" ]; then
    echo "wine64 or the Windows module is missing"; bad "setup"; finish; exit 1
fi
work=$(mktemp -d /tmp/vok-wine-cat.XXXXXX)
trap 'wine_stop; chmod -R u+w "$work"; rm -rf "$work"' EXIT
wine_start "$work/wine" || { bad "wine prefix"; finish; exit 1; }
make_sample_tree "$work/src"
(cd "$work/src" && "$VOK" a -q -m3 "$work/a.vok" .) || bad "vok a"

run_setup() {  # NAME: runs $work/NAME.exe silently in a fresh folder, log in $work/NAME.log
    # Silent (/S): the pane lines go to the standard output the test reads.
    mkdir -p "$work/run-$1"
    (cd "$work/run-$1" && timeout 120 "$WINE" "$work/$1.exe" /S >"$work/$1.log" 2>&1)
}

"$VOK" sfx -q --module "$MODULE" --catalog "$top/examples/catalog-de.txt" "$work/a.vok" "$work/de.exe" || bad "sfx de"
run_setup de; rc=$?
check "German: exit code 0" [ "$rc" = 0 ]
check "German: identical tree" same_tree "$work/src" "$work/run-de"
check "German: translated pane lines" grep -q 'Entpacke hello.txt' "$work/de.log"
check "German: no English pane line" bash -c "! grep -q 'Extracting' '$work/de.log'"

# A catalog appended behind the archive lies after the signature: not read.
"$VOK" sfx -q --module "$MODULE" "$work/a.vok" "$work/after.exe" || bad "sfx after"
cat "$top/examples/catalog-de.txt" >>"$work/after.exe"
run_setup after; rc=$?
check "catalog after the archive: exit code 0" [ "$rc" = 0 ]
check "catalog after the archive: English" grep -q 'Extracting hello.txt' "$work/after.log"
finish
