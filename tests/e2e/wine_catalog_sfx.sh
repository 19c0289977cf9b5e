#!/usr/bin/env bash
# Message catalogs in the Windows module (x86-64 build) under wine64: a
# self-extractor with the shipped German catalog writes its pane lines in
# German; a catalog appended behind the archive lies after the archive's
# signature and is not read. The dialogs take the catalog's texts (start
# dialog and a prompt, read back by tests/e2e/driver/gui_driver.cpp), its
# right-to-left entry and its scaling entry.
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine_env.sh"
. "$(dirname "$0")/gui_lib.sh"
MODULE=$BUILD/win64/vok-sfx.exe
if [ ! -x "$WINE" ] || [ ! -f "$MODULE" ] || ! command -v Xvfb >/dev/null; then
    echo "wine64, Xvfb or the Windows module is missing"; bad "setup"; finish; exit 1
fi
work=$(mktemp -d /tmp/vok-wine-cat.XXXXXX)
trap 'wine_stop; chmod -R u+w "$work"; rm -rf "$work"' EXIT
build_driver || { bad "driver build"; finish; exit 1; }
wine_start "$work/wine" || { bad "wine prefix"; finish; exit 1; }
make_sample_tree "$work/src"
(cd "$work/src" && "$VOK" a -q -m3 "$work/a.vok" .) || bad "vok a"

# NAME: runs $work/NAME.exe silently (/S: no dialog to answer, the pane's
# lines on standard output) in a fresh folder, log in $work/NAME.log
run_setup() {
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

# ---- the dialogs ------------------------------------------------------------
# dialog_flow NAME EXE STEP...: the driver on $work/EXE.exe in a fresh folder.
dialog_flow() {
    local name=$1 exe=$2; shift 2
    rm -rf "$work/$name"; mkdir -p "$work/$name"
    drive "$name" cwd "$(winpath "$work/$name")" start "$(winpath "$work/$exe.exe")" "$@"
}
# client_size NAME: "W H" that the flow's print-size step wrote.
client_size() { tr -d '\r' <"$work/$1.drive" | sed -n 's/^  client size //p' | head -1; }

# The start dialog in German: title, labels and buttons; left to right.
dialog_flow start-de de wait-dialog STARTDLG expect-title "Selbstentpackendes Quenza-Archiv" \
    expect-child-text "&Zielordner" expect-child-text "Fortschritt der Installation" \
    expect-text 102 "Durch&suchen..." expect-text 1 Installieren expect-text 2 Abbrechen \
    expect-layout ltr print-size click 2 exit-code 255
check "German start dialog: title, labels and buttons translated" [ $? = 0 ]

# A prompt in German: the password prompt, then the right password.
mkdir -p "$work/secret"; printf 'secret\n' >"$work/secret/s.txt"
(cd "$work/secret" && "$VOK" a -q -m3 -psesame "$work/pw.vok" .) || bad "vok a -p"
"$VOK" sfx -q --module "$MODULE" --catalog "$top/examples/catalog-de.txt" "$work/pw.vok" "$work/pw-de.exe" \
    || bad "sfx pw-de"
dialog_flow pw-de pw-de wait-dialog STARTDLG click 1 wait-dialog GETPASSWORD1 expect-title "Passwort eingeben" \
    expect-child-text "&Passwort fuer die verschluesselte Datei:" expect-text 1 OK expect-text 2 Abbrechen \
    type 101 sesame click 1 exit-code 0
check "German password prompt: title, label and buttons translated; the right password" [ $? = 0 ]
check "German password prompt: the file" cmp -s "$work/secret/s.txt" "$work/pw-de/s.txt"

# One-entry catalogs: the layout direction and the start dialog's scaling
# (keys from the catalog template: "LTR" in [$LTR], the empty text in [$STARTDLG]).
printf '50a17ae8="RTL"\n' >"$work/rtl.txt"
printf '3478d231="150*120"\n' >"$work/scale.txt"
for c in rtl scale; do
    "$VOK" sfx -q --module "$MODULE" --catalog "$work/$c.txt" "$work/a.vok" "$work/$c.exe" || bad "sfx $c"
done
dialog_flow start-rtl rtl wait-dialog STARTDLG expect-layout rtl expect-text 1 Install click 1 exit-code 0
check "RTL entry: the start dialog is mirrored and still installs" [ $? = 0 ]
check "RTL entry: identical tree" same_tree "$work/src" "$work/start-rtl"
dialog_flow start-scale scale wait-dialog STARTDLG expect-layout ltr print-size click 2 exit-code 255
check "scaling entry: the flow" [ $? = 0 ]
# 150% wide and 120% high, up to the rounding of each control's edge.
# within PERCENT BASE SCALED: SCALED is PERCENT% of BASE, give or take 2%.
within() { [ -n "$2" ] && [ -n "$3" ] && [ $(($3 * 100)) -ge $(($2 * ($1 - 2))) ] && [ $(($3 * 100)) -le $(($2 * ($1 + 2))) ]; }
read -r w0 h0 <<<"$(client_size start-de)"
read -r w1 h1 <<<"$(client_size start-scale)"
echo "client size: ${w0:-?}x${h0:-?} unscaled, ${w1:-?}x${h1:-?} with 150*120"
check "scaling entry: 150% of the width" within 150 "${w0:-}" "${w1:-}"
check "scaling entry: 120% of the height" within 120 "${h0:-}" "${h1:-}"
finish
