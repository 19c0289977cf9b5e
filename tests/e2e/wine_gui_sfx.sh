#!/usr/bin/env bash
# The Windows module's dialogs (x86-64 build) under wine64 and a headless X
# server, driven from a second process by tests/e2e/driver/gui_driver.cpp:
# the start dialog (install, cancel before and during the extraction, errors in
# red with the summary box and Close), the licence, password, replace and rename
# prompts with each answer, the next-volume prompt for a missing volume, and
# bad input that needs a window. After each flow the files on disk and the
# exit code are checked.
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine_env.sh"
. "$(dirname "$0")/gui_lib.sh"
MODULE=$BUILD/win64/vok-sfx.exe
if [ ! -x "$WINE" ] || [ ! -f "$MODULE" ] || ! command -v Xvfb >/dev/null; then
    echo "wine64, Xvfb or the Windows module is missing"; bad "setup"; finish; exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vok-wine-gui.XXXXXX")
trap 'wine_stop; chattr -R -i "$work" 2>/dev/null; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
build_driver || { bad "driver build"; finish; exit 1; }
wine_start "$work/wine" || { bad "wine prefix"; finish; exit 1; }

# sfx NAME ARCHIVE [SCRIPT-TEXT]: $work/NAME.exe from $work/ARCHIVE.vok
sfx() {
    local name=$1 archive=$2
    if [ $# -gt 2 ]; then
        printf '%s' "$3" > "$work/$name.script"
        "$VOK" sfx -q --module "$MODULE" --script "$work/$name.script" "$work/$archive.vok" "$work/$name.exe"
    else
        "$VOK" sfx -q --module "$MODULE" "$work/$archive.vok" "$work/$name.exe"
    fi
}
# run_flow NAME EXE STEP...: a fresh destination $work/NAME (the module's
# current folder, so the destination field's default), then the steps.
run_flow() {
    local name=$1 exe=$2; shift 2
    rm -rf "$work/$name"; mkdir -p "$work/$name"
    drive "$name" cwd "$(winpath "$work/$name")" start "$(winpath "$work/$exe.exe")" "$@"
}
empty_dir() { [ -z "$(ls -A "$1")" ]; }

make_sample_tree "$work/src"
(cd "$work/src" && "$VOK" a -q -m3 "$work/plain.vok" .) && sfx plain plain || bad "plain sfx"

# ---- The start dialog ----------------------------------------------------------
# The default help text, the field with the current folder, Install: a
# byte-identical tree with its times, and the lines of the run in the pane.
run_flow install plain wait-dialog STARTDLG expect-title "Quenza self-extracting archive" \
    expect-text-has 103 "Press Install button" expect-text-has 101 "$(winpath "$work/install")" \
    expect-text 1 Install click 1 exit-code 0
check "install: driver steps, exit code 0" [ $? = 0 ]
check "install: identical tree" same_tree "$work/src" "$work/install"

# The silent switch: no window at all, the same tree.
mkdir -p "$work/silent"
drive silent cwd "$(winpath "$work/silent")" start "$(winpath "$work/plain.exe") /s" no-dialog STARTDLG 1500 exit-code 0
check "/s: no dialog, exit code 0" [ $? = 0 ]
check "/s: identical tree" same_tree "$work/src" "$work/silent"

# Browse: the shell's folder browser, owned by the start dialog and titled
# with its text. Cancel there leaves the field; OK on the folder it starts
# on (the desktop, as no root is given) puts that folder into the field.
run_flow browse plain wait-dialog STARTDLG click 102 wait-dialog FOLDERBROWSER \
    expect-text-has 14146 "Select destination folder" click 2 wait-gone use STARTDLG \
    expect-text 101 "$(winpath "$work/browse")" click 102 wait-dialog FOLDERBROWSER click 1 wait-gone \
    use STARTDLG expect-text-has 101 Desktop click 2 exit-code 255
check "Browse: Cancel keeps the field, OK puts the folder in it" [ $? = 0 ]

# Cancel, the close box and Esc before Install: 255 and nothing written.
for how in "click 2" close escape; do
    name=cancel-${how// /}
    run_flow "$name" plain wait-dialog STARTDLG $how exit-code 255
    check "$how before Install: exit code 255" [ $? = 0 ]
    check "$how before Install: nothing extracted" empty_dir "$work/$name"
done

# Cancel during a long extraction: text that the context model decodes
# slowly, in four files. The dialog disables Install while it works, the bar
# moves, Cancel ends the run with 255, and no file is left half-written:
# every file there is whole, and at least the last one is missing.
mkdir -p "$work/slow"
python3 - "$work/slow" <<'PY'
import random, sys
r = random.Random(7)
words = [''.join(r.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(r.randint(2, 9))) for _ in range(4000)]
for k in range(4):
    with open('%s/part%d.txt' % (sys.argv[1], k), 'w') as f:
        n = 0
        while n < 2_500_000:
            line = ' '.join(r.choice(words) for _ in range(12)) + '\n'
            f.write(line); n += len(line)
PY
(cd "$work/slow" && "$VOK" a -q -mc "$work/slow.vok" .) && sfx slow slow || bad "slow sfx"
run_flow cancel-during slow wait-dialog STARTDLG click 1 expect-disabled 1 expect-disabled 101 \
    expect-disabled 102 expect-progress 104 1 expect-text-has 103 "Extracting part0.txt" click 2 exit-code 255
check "Cancel during extraction: Install disabled, progress, exit code 255" [ $? = 0 ]
whole=yes
for f in "$work/cancel-during"/*; do
    [ -e "$f" ] && ! cmp -s "$f" "$work/slow/$(basename "$f")" && { echo "half-written: $f"; whole=no; }
done
check "Cancel during extraction: no half-written file" [ $whole = yes ]
check "Cancel during extraction: stopped before the end" [ ! -e "$work/cancel-during/part3.txt" ]

# Silent=2 and Silent=3 in the script: the dialog shows and installs by
# itself. With 3 the destination field is enabled when the dialog shows (the
# posted Install disables it a moment later); with 2 it is disabled from the
# start, which a driver cannot tell apart from the Install's own disabling,
# so only the install is checked there. The driver sees the field only when
# it looks before the posted Install is handled: on a loaded machine the
# module may get there first, so the Silent=3 flow is tried up to six times
# (a module that disabled the field from the start fails all six).
for mode in "2|" "3|expect-enabled 101"; do
    m=${mode%%|*} extra=${mode#*|}
    sfx "silent$m" slow "Silent=$m"$'\n' || bad "Silent=$m sfx"
    for try in 1 2 3 4 5 6; do
        run_flow "silent$m" "silent$m" wait-dialog STARTDLG $extra expect-text-has 103 "Extracting part0.txt" exit-code 0
        rc=$?
        [ $rc = 0 ] || [ -z "$extra" ] && break
        echo "Silent=$m: try $try did not see the field enabled"
        sleep 2
    done
    check "Silent=$m: shows, installs by itself${extra:+, field enabled}, exit code 0" [ $rc = 0 ]
    check "Silent=$m: the files" same_tree "$work/slow" "$work/silent$m"
done

# Damaged data: a red bold error line naming the file, the summary box about
# corrupt files, the dialog stays with Close; Close ends with 3, and the
# broken file is not left behind.
(cd "$work/src" && "$VOK" a -q -m0 "$work/damaged.vok" .) || bad "stored archive"
off=$(grep -abo 'line 100 of a text' "$work/damaged.vok" | head -1 | cut -d: -f1)
printf 'X' | dd of="$work/damaged.vok" bs=1 seek="${off:-0}" conv=notrunc 2>/dev/null
sfx damaged damaged
run_flow damaged damaged wait-dialog STARTDLG click 1 wait-dialog MSGBOX expect-title Error \
    expect-text-has 65535 "Some installation files are corrupt" answer OK \
    expect-text 1 Close expect-red 103 "CRC failed in" expect-plain 103 "Extracting hello.txt" \
    expect-enabled 1 click 1 exit-code 3
check "damaged data: red line, summary box, Close, exit code 3" [ $? = 0 ]
check "damaged data: the broken file is not left" [ ! -e "$work/damaged/docs/deep/deeper/text.txt" ]
check "damaged data: the other files are there" cmp -s "$work/src/hello.txt" "$work/damaged/hello.txt"

# Cancel after errors were shown keeps the dialog for reading; Close ends it
# (the fatal path keeps the code of the damage).
run_flow damaged-cancel damaged wait-dialog STARTDLG click 1 wait-dialog MSGBOX answer OK \
    expect-text 1 Close click 2 exit-code 3
check "damaged data, Cancel after the summary: exit code 3" [ $? = 0 ]

# The silent switch with damaged data: the hidden dialog is shown with
# Close and the summary box, so that the red lines can be read.
mkdir -p "$work/silent-damaged"
drive silent-damaged cwd "$(winpath "$work/silent-damaged")" start "$(winpath "$work/damaged.exe") /s" \
    wait-dialog STARTDLG wait-dialog MSGBOX answer OK expect-text 1 Close expect-red 103 "CRC failed in" \
    click 1 exit-code 3
check "/s with damaged data: dialog with Close and the summary, exit code 3" [ $? = 0 ]

# A destination that cannot be created (a file stands where a folder must
# be): the box with the quoted folder and "folder is not accessible", the
# dialog ends, code 1, nothing extracted.
: > "$work/blocker"
run_flow no-dest plain wait-dialog STARTDLG type 101 "$(winpath "$work/blocker")\\sub" click 1 \
    wait-dialog MSGBOX expect-title Error expect-text-has 65535 "folder is not accessible" \
    expect-text-has 65535 "\"$(winpath "$work/blocker")\\sub\"" answer OK exit-code 1
check "destination cannot be created: box, exit code 1" [ $? = 0 ]
check "destination cannot be created: nothing extracted" empty_dir "$work/no-dest"

# A destination where nothing can be written: a red line per file, the
# summary box about files that could not be created, Close, code 9. The
# tests run as root under wine, where missing write bits stop nothing, so the
# folder is made immutable (chattr +i), which refuses writes like a folder
# whose access list denies them on Windows. (A folder's read-only attribute
# on Windows does not stop files being created in it, so it is no case.)
# Without chattr (no ext2/3/4 attributes) the case is skipped.
mkdir -p "$work/ro"
if chattr +i "$work/ro" 2>/dev/null; then
    run_flow ro-dest plain wait-dialog STARTDLG type 101 "$(winpath "$work/ro")" click 1 wait-dialog MSGBOX \
        expect-text-has 65535 "Some files could not be created" answer OK expect-text 1 Close \
        expect-red 103 "Cannot create" click 1 exit-code 9
    check "read-only destination: red lines, summary box, exit code 9" [ $? = 0 ]
    chattr -i "$work/ro"
    check "read-only destination: nothing written" empty_dir "$work/ro"
else
    echo "SKIP read-only destination: chattr +i is not possible here"
fi

# ---- Licence ---------------------------------------------------------------------
sfx licence plain $'License=Terms\n{\nYou accept these terms.\n}\n' || bad "licence sfx"
run_flow licence-accept licence wait-dialog LICENSEDLG expect-title Terms \
    expect-text-has 101 "You accept these terms." click 1 \
    wait-dialog STARTDLG click 1 exit-code 0
check "licence Accept: installs, exit code 0" [ $? = 0 ]
check "licence Accept: identical tree" same_tree "$work/src" "$work/licence-accept"
run_flow licence-decline licence wait-dialog LICENSEDLG click 2 no-dialog STARTDLG 1000 exit-code 255
check "licence Decline: no start dialog, exit code 255" [ $? = 0 ]
check "licence Decline: nothing extracted" empty_dir "$work/licence-decline"
run_flow licence-close licence wait-dialog LICENSEDLG close exit-code 255
check "licence close box: exit code 255" [ $? = 0 ]

# A licence of 1 MiB: shown (cut to the block size), no crash, Accept installs.
{ printf 'License=Big\n{\n'; for i in $(seq 1 16384); do printf 'Line %05d of a long licence text, sixty-four bytes wide..\n' "$i"; done; printf '}\n'; } \
    > "$work/biglicence.script"
"$VOK" sfx -q --module "$MODULE" --script "$work/biglicence.script" "$work/plain.vok" "$work/biglicence.exe" \
    || bad "1 MiB licence sfx"
run_flow licence-big biglicence wait-dialog LICENSEDLG expect-title Big click 1 wait-dialog STARTDLG click 1 exit-code 0
check "licence of 1 MiB: shown, Accept installs, exit code 0" [ $? = 0 ]

# A title of 10 000 characters: the dialog shows a cut title, no crash.
long_title=$(head -c 10000 /dev/zero | tr '\0' 'T')
sfx longtitle plain "Title=$long_title"$'\n' || bad "long title sfx"
run_flow long-title longtitle wait-dialog STARTDLG expect-title-has TTTTTTTTTTTTTTTTTTTT click 1 exit-code 0
check "title of 10 000 characters: shown, installs, exit code 0" [ $? = 0 ]

# ---- Password ----------------------------------------------------------------------
mkdir -p "$work/secret"; printf 'the secret file\n' > "$work/secret/secret.txt"; printf 'second\n' > "$work/secret/second.txt"
(cd "$work/secret" && "$VOK" a -q -m3 -psesame "$work/pw.vok" .) && sfx pw pw || bad "password sfx"
# The right password: asked once for both files.
run_flow pw-right pw wait-dialog STARTDLG click 1 wait-dialog GETPASSWORD1 expect-text-has 102 ".txt" \
    type 101 sesame click 1 wait-gone no-dialog GETPASSWORD1 1500 exit-code 0
check "password right: asked once, exit code 0" [ $? = 0 ]
check "password right: the files" same_tree "$work/secret" "$work/pw-right"
# Cancel: the file is reported in red ("shown even when cancelling"), the
# archive ends there, nothing was extracted, so the summary box and Close;
# the run ends with 255: the cancel is a user break, and the warning of
# "nothing extracted" that follows does not replace it.
run_flow pw-cancel pw wait-dialog STARTDLG click 1 wait-dialog GETPASSWORD1 click 2 wait-gone \
    no-dialog GETPASSWORD1 1000 wait-dialog MSGBOX answer OK expect-red 103 "Wrong password for" \
    expect-text 1 Close click 1 exit-code 255
check "password Cancel: asked once, red line, Close, exit code 255" [ $? = 0 ]
check "password Cancel: no file" [ ! -e "$work/pw-cancel/secret.txt" -a ! -e "$work/pw-cancel/second.txt" ]
run_flow pw-wrong pw wait-dialog STARTDLG click 1 wait-dialog GETPASSWORD1 type 101 wrong click 1 \
    wait-dialog MSGBOX answer OK use STARTDLG expect-red 103 "wrong password" click 1 exit-code 3
check "password wrong: red line, exit code 3" [ $? = 0 ]
check "password wrong: no damaged file left" [ ! -e "$work/pw-wrong/secret.txt" ]
# 500 characters typed: the prompt keeps 127 of them, so an archive made with
# the first 127 characters opens.
pw500=$(python3 -c "print(''.join('abcdefghij'[i % 10] for i in range(500)))")
(cd "$work/secret" && "$VOK" a -q -m3 "-p${pw500:0:127}" "$work/pw127.vok" .) && sfx pw127 pw127 || bad "127 sfx"
run_flow pw-500 pw127 wait-dialog STARTDLG click 1 wait-dialog GETPASSWORD1 type 101 "$pw500" click 1 exit-code 0
check "password of 500 characters: cut to 127, exit code 0" [ $? = 0 ]
check "password of 500 characters: the files" same_tree "$work/secret" "$work/pw-500"

# ---- Replace and rename ------------------------------------------------------------
mkdir -p "$work/new"
for f in a b c; do printf 'new %s from the archive\n' $f > "$work/new/$f.txt"; done
(cd "$work/new" && "$VOK" a -q -m3 "$work/replace.vok" .) && sfx replace replace || bad "replace sfx"
# old_files DIR N: the first N of a.txt b.txt c.txt exist with old contents.
old_files() {
    local d=$1 n=$2 f
    for f in a b c; do
        [ $n -gt 0 ] || break
        printf 'old %s\n' $f > "$d/$f.txt"; touch -d '2005-05-05 05:05:05' "$d/$f.txt"; n=$((n - 1))
    done
}
content() { cat "$1" 2>/dev/null; }
# states DIR: what became of a.txt b.txt c.txt: old (kept), new (replaced), - (missing)
states() {
    local f got=()
    for f in a b c; do
        case $(content "$1/$f.txt") in
            "old $f") got+=(old) ;; "new $f from the archive") got+=(new) ;; "") got+=(-) ;; *) got+=("?") ;;
        esac
    done
    echo "${got[*]}"
}
# answer | existing files | steps after the first prompt | code | expected a b c | extra file
# (old = kept, new = replaced, - = missing). No to All with every file
# existing extracts nothing, which is a warning (1). Cancel stops the run on
# the fatal path: the start dialog stays with Close, because its pane holds
# lines, and Close ends it with 255.
while IFS='|' read -r answer existing after code expect extra; do
    name=replace-${answer// /}
    rm -rf "$work/$name"; mkdir -p "$work/$name"; old_files "$work/$name" "$existing"
    drive "$name" cwd "$(winpath "$work/$name")" start "$(winpath "$work/replace.exe")" \
        wait-dialog STARTDLG click 1 wait-dialog REPLACEFILEDLG expect-text-has 101 a.txt \
        expect-text-has 104 bytes expect-text-has 105 bytes expect-text-has 106 "modified on" \
        expect-text-has 107 "modified on" $after exit-code "$code"
    check "replace $answer: steps, exit code $code" [ $? = 0 ]
    got=$(states "$work/$name")
    check "replace $answer: files are $expect (got $got)" [ "$got" = "$expect" ]
    [ -n "$extra" ] && check "replace $answer: $extra holds the new a.txt" \
        [ "$(content "$work/$name/$extra")" = "new a from the archive" ]
done <<'EOF'
Yes|1|click 108|0|new new new|
No|1|click 109|0|old new new|
Yes to All|3|click 111 wait-gone no-dialog REPLACEFILEDLG 1500|0|new new new|
No to All|3|click 112 wait-gone no-dialog REPLACEFILEDLG 1500|1|old old old|
Rename|1|click 110 wait-dialog RENAMEDLG expect-text 101 a.txt expect-text 102 a.txt type 102 renamed.txt click 1|0|old new new|renamed.txt
Rename then Cancel|1|click 110 wait-dialog RENAMEDLG click 2 wait-dialog REPLACEFILEDLG expect-text-has 101 a.txt click 109|0|old new new|
Cancel|1|click 113 use STARTDLG expect-text 1 Close click 1|255|old - -|
Close box|1|close use STARTDLG expect-text 1 Close click 1|255|old - -|
EOF

# Overwrite in the script is applied before the prompt: 1 replaces and 2
# keeps every existing file without asking (a prompt would hold the run
# until the driver's time limit).
for ow in "1|new new new|0" "2|old old old|1"; do
    IFS='|' read -r v expect code <<<"$ow"
    sfx "overwrite$v" replace "Overwrite=$v"$'\n' || bad "Overwrite=$v sfx"
    rm -rf "$work/overwrite$v"; mkdir -p "$work/overwrite$v"; old_files "$work/overwrite$v" 3
    drive "overwrite$v" timeout 8000 cwd "$(winpath "$work/overwrite$v")" start "$(winpath "$work/overwrite$v.exe")" \
        wait-dialog STARTDLG click 1 exit-code "$code"
    check "Overwrite=$v: no prompt, exit code $code" [ $? = 0 ]
    check "Overwrite=$v: files are $expect" [ "$(states "$work/overwrite$v")" = "$expect" ]
done

# A read-only existing file is replaced after Yes (its attributes are cleared).
mkdir -p "$work/replace-ro"; old_files "$work/replace-ro" 1; chmod a-w "$work/replace-ro/a.txt"
drive replace-ro cwd "$(winpath "$work/replace-ro")" start "$(winpath "$work/replace.exe")" \
    wait-dialog STARTDLG click 1 wait-dialog REPLACEFILEDLG click 108 exit-code 0
check "replace a read-only file: Yes replaces it" [ $? = 0 -a "$(content "$work/replace-ro/a.txt")" = "new a from the archive" ]

# A new name of 104 characters is taken whole (the prompt reads up to the
# name buffer: a name cut at 79 characters would lose its extension without
# a word); an empty new name is no answer, the prompt stays.
name104=$(printf 'n%.0s' $(seq 1 100)).txt
mkdir -p "$work/rename-long"; old_files "$work/rename-long" 1
drive rename-long cwd "$(winpath "$work/rename-long")" start "$(winpath "$work/replace.exe")" \
    wait-dialog STARTDLG click 1 wait-dialog REPLACEFILEDLG click 110 wait-dialog RENAMEDLG \
    type 102 "" click 1 sleep 600 wait-dialog RENAMEDLG type 102 "$name104" click 1 exit-code 0
check "rename: an empty name keeps the prompt; 104 characters: exit code 0" [ $? = 0 ]
check "rename to 104 characters: the whole name" [ "$(content "$work/rename-long/$name104")" = "new a from the archive" ]

# A name of 1 000 characters: five folders of 180 characters and a file.
# Paths this long go to the Unicode file calls in the \\?\ form (the plain
# calls stop at 260 characters, on Windows as under wine), so the folders and
# the file are made: exit code 0, no error box, the file whole. (Names over
# 1 023 characters are refused; hostile_paths_sfx.sh checks that.)
seg=$(head -c 180 /dev/zero | tr '\0' 'd')
deep="$seg/$seg/$seg/$seg/$seg/$(head -c 90 /dev/zero | tr '\0' 'f').txt"
mkdir -p "$work/longname/$(dirname "$deep")"; printf 'new long\n' > "$work/longname/$deep"
(cd "$work/longname" && "$VOK" a -q -m3 "$work/longname.vok" .) && sfx longname longname || bad "long name sfx"
run_flow long-name longname wait-dialog STARTDLG click 1 exit-code 0
check "a name of ${#deep} characters: exit code 0" [ $? = 0 ]
check "a name of ${#deep} characters: the file whole" [ "$(content "$work/long-name/$deep")" = "new long" ]

# ---- Next volume ------------------------------------------------------------------
# A stored set of three 1 MB volumes whose middle one is missing; the module
# is named after the first volume so that it looks for vol.part2.vok beside it.
mkdir -p "$work/volsrc"; make_sample_tree "$work/volsrc"
head -c 2500000 /dev/urandom > "$work/volsrc/noise.bin"
(cd "$work/volsrc" && "$VOK" a -q -m0 -v 1m "$work/vol.vok" .) && [ -f "$work/vol.part3.vok" ] \
    && "$VOK" sfx -q --module "$MODULE" "$work/vol.part1.vok" "$work/vol.part1.exe" || bad "volume set sfx"
mv "$work/vol.part2.vok" "$work/moved.vok"
# Cancel: the split file fails (text 119 in red), the summary box, Close: 3,
# and no half-written noise.bin.
run_flow vol-cancel vol.part1 wait-dialog STARTDLG click 1 wait-dialog ASKNEXTVOL \
    expect-title "Next volume is required" expect-text-has 101 "$(winpath "$work/vol.part2.vok")" click 2 wait-gone \
    wait-dialog MSGBOX answer OK expect-red 103 "The required volume is absent" click 1 exit-code 3
check "next volume, Cancel: the prompt with the missing name, red text 119, exit code 3" [ $? = 0 ]
check "next volume, Cancel: no half-written file" [ ! -e "$work/vol-cancel/noise.bin" ]
# The renamed volume typed in: the run goes on; the volume after it is
# asked for by its own name, as the set's names now differ.
run_flow vol-rename vol.part1 wait-dialog STARTDLG click 1 wait-dialog ASKNEXTVOL \
    type 101 "$(winpath "$work/moved.vok")" click 1 wait-gone \
    wait-dialog ASKNEXTVOL type 101 "$(winpath "$work/vol.part3.vok")" click 1 wait-gone exit-code 0
check "next volume, the renamed volume typed in: exit code 0" [ $? = 0 ]
check "next volume, the renamed volume typed in: identical tree" same_tree "$work/volsrc" "$work/vol-rename"
finish
