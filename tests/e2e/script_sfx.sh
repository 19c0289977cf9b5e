#!/usr/bin/env bash
# Setup scripts in the Linux console module, end to end: vok puts a script
# into a self-extractor (vok sfx --script) and the self-extractor runs in a
# folder of its own with a private HOME, XDG folders, TMPDIR and program
# folder. Checked: Path, Setup and Presetup (a recorder program written here
# notes its folder, its arguments and what it finds), Delete, Shortcut
# (desktop entries), SavePath, TempMode, Overwrite, License, Title/Text, the
# archiver's --script, exit codes, and scripts that are broken on purpose.
set -u
. "$(dirname "$0")/lib.sh"
MODULE=$BUILD/vok-sfx
if [ ! -x "$MODULE" ] || [ ! -x "$VOK" ]; then
    echo "build/vok-sfx or build/vok is missing (make host)"; bad "setup"; finish; exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vok-script.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

# ---- The payload and the programs the scripts start -------------------------
mkdir -p "$work/payload/docs"
printf 'fresh\n' > "$work/payload/app.txt"
printf 'read me\n' > "$work/payload/docs/readme.txt"
for i in $(seq 1 300); do echo "line $i of a text that repeats itself $((i % 7))"; done > "$work/payload/docs/text.txt"
(cd "$work/payload" && "$VOK" a -q -m3 "$work/base.vok" .) || { bad "vok a"; finish; exit 1; }

# The recorder: one block per start in $REC_LOG with its own name, the
# current folder, the module's path ($sfxname), what app.txt and x.old look
# like at that moment, then one line per argument.
mkdir -p "$work/tools"
cat > "$work/tools/rec.sh" <<'EOF'
#!/bin/sh
{
    echo "start=$(basename "$0")"
    echo "pwd=$(pwd)"
    echo "sfxname=${sfxname-}"
    if [ -f app.txt ]; then echo "app=$(cat app.txt)"; else echo "app=absent"; fi
    if [ -e x.old ]; then echo "x.old=present"; else echo "x.old=absent"; fi
    for a in "$@"; do echo "arg=$a"; done
    echo "end"
} >> "$REC_LOG"
EOF
chmod 755 "$work/tools/rec.sh"
cp -p "$work/tools/rec.sh" "$work/tools/pre.sh"

# Replaces @C@ by the case folder and @CBS@ by the same with backslashes.
fill() { C="$C" python3 -c 'import os, sys
c = os.environ["C"]
sys.stdout.write(sys.stdin.read().replace("@CBS@", c.replace("/", "\\")).replace("@C@", c))'; }

# A case: $C is its folder, with the self-extractor $C/setup made from the
# base archive and the script on stdin (placeholders filled), and the empty
# folders run (the current folder of the run), home, tmp and prog.
case_dirs() {
    C=$work/$1
    mkdir -p "$C/run" "$C/home/.config" "$C/home/.local/share" "$C/tmp" "$C/prog" "$C/tools"
    cp -p "$work/tools/rec.sh" "$work/tools/pre.sh" "$C/tools/"
    # A desktop folder of our own, so that the desktop's place is known.
    printf 'XDG_DESKTOP_DIR="$HOME/MyDesktop"\n' > "$C/home/.config/user-dirs.dirs"
}
new_case() {
    case_dirs "$1"
    fill > "$C/script.txt"
    "$VOK" sfx -q --module "$MODULE" --script "$C/script.txt" "${2:-$work/base.vok}" "$C/setup" \
        || bad "$1: vok sfx --script"
}
case_env() {
    env -u XDG_DESKTOP_DIR HOME="$C/home" XDG_CONFIG_HOME="$C/home/.config" XDG_DATA_HOME="$C/home/.local/share" \
        XDG_CACHE_HOME="$C/home/.cache" TMPDIR="$C/tmp" VOK_SFX_PROGRAM_DIR="$C/prog" REC_LOG="$C/rec.log" "$@"
}
# Runs $C/setup with the arguments in $C/run, without a terminal: rc, $C/out, $C/err.
run_case() {
    (cd "$C/run" && case_env timeout 60 "$C/setup" "$@" </dev/null >"$C/out" 2>"$C/err"); rc=$?
}
# The same on a terminal (script(1)) that types INPUT (printf %b).
have_tty=0
command -v script >/dev/null && have_tty=1
run_case_tty() {
    local input=$1; shift
    # The answers come once the module runs, and the input stays open while it
    # does: at the end of its input script(1) may end the terminal's input
    # before the module has read the answers.
    (cd "$C/run" && { sleep 0.5; printf '%b' "$input"; sleep 3; } |
        case_env timeout 60 script -qec "$(printf '%q ' "$C/setup" "$@")" /dev/null >"$C/out" 2>&1); rc=$?
}
skip() { echo "SKIP $*"; }

# Exit codes the module documents; anything else (a signal, the timeout's
# 124) is a crash or a hang.
documented_code() { case $1 in 0|1|2|3|5|6|8|9|255) return 0 ;; *) echo "exit code $1"; return 1 ;; esac; }
# The recorder's arguments of the N-th start of PROGRAM, joined with "|".
rec_args() {
    awk -v want="start=$2" -v n="${3:-1}" '$0 == want { k++ } k == n && /^arg=/ { sub(/^arg=/, ""); out = out sep $0; sep = "|" }
        k == n && $0 == "end" { print out; exit }' "$1"
}
# The value of KEY in the N-th block of PROGRAM in the log.
rec_value() {
    awk -v want="start=$2" -v key="$3=" -v n="${4:-1}" '$0 == want { k++ }
        k == n && index($0, key) == 1 { print substr($0, length(key) + 1); exit }' "$1"
}
starts_of() { grep -cx "start=$2" "$1" 2>/dev/null || true; }
is_empty_dir() { [ -d "$1" ] && [ -z "$(ls -A "$1")" ]; }
has_line() { grep -qxF -- "$2" "$1" || { echo "no line '$2' in $1:"; sed 's/^/    /' "$1" 2>/dev/null | head -20; return 1; }; }
lacks() { ! grep -qF -- "$2" "$1"; }
same_text() { [ "$1" = "$2" ] || { echo "expected '$2', got '$1'"; return 1; }; }

# ---- Path: where the files go ------------------------------------------------
# value | folder under the case folder that must receive the files
path_cases=(
    'Path=My App|prog/My App'
    'Path="Quoted App"|prog/Quoted App'
    'Path=My App\sub dir|prog/My App/sub dir'
    'path=lower case keyword|prog/lower case keyword'
    'Path=.\here\there|run/here/there'
    'Path=@CBS@\abs bs|abs bs'
    'Path=@C@/abs slash|abs slash'    # a Linux absolute path is absolute too
    'Path = spaced|run'
    'Path=%VOK_TEST_NAME%\expanded|prog/from env/expanded'
)
export VOK_TEST_NAME="from env"
i=0
for entry in "${path_cases[@]}"; do
    i=$((i + 1)); value=${entry%|*}; want=${entry##*|}
    new_case "path$i" < <(printf '%s\n' "$value")
    run_case -s
    check "Path [$value]: exit code 0" [ "$rc" = 0 ]
    check "Path [$value]: extracted into $want" [ -f "$C/$want/app.txt" -a -f "$C/$want/docs/text.txt" ]
    case $want in run*) ;; *) check "Path [$value]: nothing in the current folder" is_empty_dir "$C/run" ;; esac
done

# ---- Setup: the program after extraction, with the command tail -----------
new_case setup < <(printf 'Setup="@C@/tools/rec.sh" fixed "in quotes"\n')
run_case -s extra "two words" '$HOME;*'
log=$C/rec.log
check "Setup: exit code 0" [ "$rc" = 0 ]
check "Setup: started once" [ "$(starts_of "$log" rec.sh)" = 1 ]
check "Setup: runs in the destination" same_text "$(rec_value "$log" rec.sh pwd)" "$C/run"
check "Setup: runs after the extraction" same_text "$(rec_value "$log" rec.sh app)" "fresh"
check "Setup: sfxname is the module's full path" same_text "$(rec_value "$log" rec.sh sfxname)" "$C/setup"
check "Setup: the script's parameters, then the command tail, word by word, nothing expanded" \
    same_text "$(rec_args "$log" rec.sh)" 'fixed|in quotes|-s|extra|two words|$HOME;*'

# A program that the destination holds, given by its name, runs from there;
# one that does not exist is skipped and the run goes on.
new_case setup-local < <(printf 'Setup=here.sh one\nSetup=no-such-program two\n')
cp -p "$work/tools/rec.sh" "$C/run/here.sh"
run_case /s
check "Setup of a program in the destination: exit code 0" [ "$rc" = 0 ]
check "Setup of a program in the destination: started with its parameters and the tail" \
    same_text "$(rec_args "$C/rec.log" here.sh)" 'one|/s'
check "Setup of a missing program: files extracted all the same" [ -f "$C/run/app.txt" ]

# ---- Presetup: before the extraction, waited for ---------------------------
new_case presetup < <(printf 'Presetup="@C@/tools/pre.sh" p1\nPresetup=prep\nPresetup=no-such-program\n')
cp -p "$work/tools/rec.sh" "$C/run/prep.exe"   # "prep" names it through the added .exe
run_case -s tailarg
log=$C/rec.log
check "Presetup: exit code 0" [ "$rc" = 0 ]
check "Presetup: runs in the destination" same_text "$(rec_value "$log" pre.sh pwd)" "$C/run"
check "Presetup: runs before the extraction" same_text "$(rec_value "$log" pre.sh app)" "absent"
check "Presetup: parameters and the command tail" same_text "$(rec_args "$log" pre.sh)" 'p1|-s|tailarg'
check "Presetup: 'prep' runs prep.exe" same_text "$(rec_args "$log" prep.exe)" '-s|tailarg'
check "Presetup: in script order" same_text "$(grep '^start=' "$log" | tr '\n' ' ')" "start=pre.sh start=prep.exe "
check "Presetup: files extracted" [ -f "$C/run/docs/text.txt" ]

# ---- Delete: matches in the destination go before the extraction -----------
new_case delete < <(printf 'Presetup="@C@/tools/pre.sh"\nDelete=*.old\nDelete=app.txt\n')
mkdir -p "$C/run/dir.old/inner"
for f in x.old y.old dir.old/inner/deep.txt keep.txt keep.older; do printf 'stale\n' > "$C/run/$f"; done
printf 'old\n' > "$C/run/app.txt"
chmod a-w "$C/run/y.old"
run_case -s
check "Delete: exit code 0" [ "$rc" = 0 ]
check "Delete: Presetup ran before Delete" same_text "$(rec_value "$C/rec.log" pre.sh x.old)" "present"
check "Delete: matching files deleted (a read-only one too)" [ ! -e "$C/run/x.old" -a ! -e "$C/run/y.old" ]
check "Delete: a matching folder deleted with its contents" [ ! -e "$C/run/dir.old" ]
check "Delete: files that do not match kept" [ -f "$C/run/keep.txt" -a -f "$C/run/keep.older" ]
check "Delete: an existing file deleted before the extraction (no question)" same_text "$(cat "$C/run/app.txt")" "fresh"

# ---- Shortcut: desktop entries in the folders of each kind ------------------
new_case shortcut <<'EOF'
Shortcut=P, app.txt, Tools, My description, App Link
Shortcut=S, docs\readme.txt
Shortcut=T, app.txt, , , Auto
Shortcut=D, ""@C@/tools/rec.sh"" --flag, Sub, , Desk
Shortcut=x, app.txt
Shortcut=P, app.txt /min, Tools
EOF
run_case -s
apps=$C/home/.local/share/applications
if command -v xdg-user-dir >/dev/null; then desk=$C/home/MyDesktop; else desk=$C/home/Desktop; fi
check "Shortcut: exit code 0" [ "$rc" = 0 ]
# kind | desktop entry | line that must be in it
shortcut_cases=(
    "P in the programs folder, subfolder, name, description|$apps/Tools/App Link.desktop|Exec=\"$C/run/app.txt\""
    "P: the description|$apps/Tools/App Link.desktop|Comment=My description"
    "P: the working folder|$apps/Tools/App Link.desktop|Path=$C/run"
    "S in the start menu folder, named after the target|$apps/readme.txt.desktop|Exec=\"$C/run/docs/readme.txt\""
    "T in the autostart folder|$C/home/.config/autostart/Auto.desktop|Exec=\"$C/run/app.txt\""
    "D on the desktop, quoted target with arguments|$desk/Sub/Desk.desktop|Exec=\"$C/tools/rec.sh\" --flag"
    "any other letter on the desktop|$desk/app.txt.desktop|Exec=\"$C/run/app.txt\""
    "P with /min: named after the raw field, argument split off|$apps/Tools/min.desktop|Exec=\"$C/run/app.txt\" /min"
)
for entry in "${shortcut_cases[@]}"; do
    IFS='|' read -r what file line <<<"$entry"
    check "Shortcut $what" has_line "$file" "$line"
done
check "Shortcut: no other entries" same_text "$(cd "$C/home" && find . -name '*.desktop' | wc -l)" 6

# ---- SavePath: the chosen destination is remembered per script Path --------
new_case savepath < <(printf 'SavePath\nPath=Saved App\n')
keyfile=$C/home/.config/vok-sfx/destinations
name=$(printf '%s' "$C/prog/Saved App" | tr ':\\/' '%%%')
run_case -s
check "SavePath: exit code 0" [ "$rc" = 0 ]
check "SavePath: extracted into the script's Path" [ -f "$C/prog/Saved App/app.txt" ]
check "SavePath: key file line (value name from the script's Path)" has_line "$keyfile" "$name=$C/prog/Saved App"
if [ $have_tty = 1 ]; then
    # On a terminal the user types another destination; it is remembered.
    run_case_tty "$C/elsewhere\n"
    check "SavePath: a typed destination used" [ "$rc" = 0 -a -f "$C/elsewhere/app.txt" ]
    check "SavePath: the typed destination remembered" has_line "$keyfile" "$name=$C/elsewhere"
else
    skip "SavePath on a terminal: script(1) is missing; the key file is edited instead"
    printf '%s=%s\n' "$name" "$C/elsewhere" > "$keyfile"
fi
rm -rf "$C/elsewhere"
run_case -s
check "SavePath: the same Path recalls the remembered destination" [ "$rc" = 0 -a -f "$C/elsewhere/app.txt" ]
new_case savepath < <(printf 'SavePath\nPath=Other App\n')
run_case -s
check "SavePath: another Path is not recalled" [ "$rc" = 0 -a -f "$C/prog/Other App/app.txt" ]
check "SavePath: both destinations in the key file" \
    [ "$(grep -cxF "$name=$C/elsewhere" "$keyfile")" = 1 -a "$(grep -c 'Other App=' "$keyfile")" = 1 ]
# A script without SavePath writes nothing.
new_case nosavepath < <(printf 'Path=Unsaved\n')
run_case -s
check "no SavePath: no key file" [ ! -e "$C/home/.config/vok-sfx" ]

# ---- TempMode: a temporary destination, gone afterwards --------------------
new_case tempmode < <(printf 'TempMode=Go on?@Question\nSetup="@C@/tools/rec.sh"\n')
run_case -s
check "TempMode -s: exit code 0" [ "$rc" = 0 ]
check "TempMode -s: no question" lacks "$C/err" "Go on?"
check "TempMode: Setup ran in \$TMPDIR/VokSFX0" same_text "$(rec_value "$C/rec.log" rec.sh pwd)" "$C/tmp/VokSFX0"
check "TempMode: extracted there before Setup" same_text "$(rec_value "$C/rec.log" rec.sh app)" "fresh"
check "TempMode: the temporary folder removed" is_empty_dir "$C/tmp"
check "TempMode: nothing in the current folder" is_empty_dir "$C/run"
# An existing VokSFX0 is kept and the next number is taken; no -s and no
# question: the run goes on without asking for a destination.
new_case tempmode-next < <(printf 'TempMode\nSetup="@C@/tools/rec.sh"\n')
mkdir -p "$C/tmp/VokSFX0"; printf 'mine\n' > "$C/tmp/VokSFX0/mine.txt"
run_case
check "TempMode, VokSFX0 taken: exit code 0" [ "$rc" = 0 ]
check "TempMode, VokSFX0 taken: Setup ran in VokSFX1" same_text "$(rec_value "$C/rec.log" rec.sh pwd)" "$C/tmp/VokSFX1"
check "TempMode, VokSFX0 taken: VokSFX0 untouched, VokSFX1 removed" \
    same_text "$(cd "$C/tmp" && find . | sort | tr '\n' ' ')" ". ./VokSFX0 ./VokSFX0/mine.txt "
# The question without a terminal is answered No: the run ends, code 255.
new_case tempmode-no < <(printf 'TempMode=Go on?@Question\nSetup="@C@/tools/rec.sh"\n')
run_case
check "TempMode question without a terminal: exit code 255" [ "$rc" = 255 ]
check "TempMode question: asked with its title" grep -q 'Question: Go on?' "$C/err"
check "TempMode declined: Setup not run" [ ! -e "$C/rec.log" ]
check "TempMode declined: nothing extracted" is_empty_dir "$C/tmp"
check "TempMode declined: nothing in the current folder" is_empty_dir "$C/run"

# ---- Overwrite with existing files (silent: no terminal means No) ----------
# script | content of app.txt afterwards (it held "old")
overwrite_cases=(
    '|old'
    'Overwrite=0|old'
    'Overwrite=1|fresh'
    'Overwrite=2|old'
    'Overwrite|fresh'
    'Overwrite=3|old'
    'Overwrite=2\nOverwrite=1|fresh'
    'Overwrite=1\nOverwrite=2|old'
)
i=0
for entry in "${overwrite_cases[@]}"; do
    i=$((i + 1)); value=${entry%|*}; want=${entry##*|}
    new_case "overwrite$i" < <(printf "$value\n")
    printf 'old\n' > "$C/run/app.txt"
    run_case -s
    check "Overwrite [${value//\\n/;}] -s: exit code 0" [ "$rc" = 0 ]
    check "Overwrite [${value//\\n/;}] -s: app.txt is '$want'" same_text "$(cat "$C/run/app.txt")" "$want"
    check "Overwrite [${value//\\n/;}] -s: other files extracted" [ -f "$C/run/docs/text.txt" ]
done
if [ $have_tty = 1 ]; then
    # answer | app.txt afterwards | exit code
    for entry in 'y|fresh|0' 'n|old|0' 'c|old|255'; do
        IFS='|' read -r answer want code <<<"$entry"
        new_case "overwrite-tty-$answer" < <(printf 'Overwrite=0\n')
        printf 'old\n' > "$C/run/app.txt"
        run_case_tty "$answer\n" -s
        check "Overwrite=0 on a terminal, answer $answer: exit code $code" [ "$rc" = "$code" ]
        check "Overwrite=0 on a terminal, answer $answer: app.txt is '$want'" same_text "$(cat "$C/run/app.txt")" "$want"
        check "Overwrite=0 on a terminal, answer $answer: the question" grep -q 'app.txt already exists' "$C/out"
    done
else
    skip "Overwrite on a terminal: script(1) is missing"
fi

# ---- License ----------------------------------------------------------------
license_script='License=Terms of use\n{\nYou accept everything.\n}\nSetup="@C@/tools/rec.sh"\n'
new_case license-none < <(printf "$license_script")
run_case
check "License without a terminal: exit code 255" [ "$rc" = 255 ]
check "License without a terminal: nothing extracted" is_empty_dir "$C/run"
check "License without a terminal: Setup not run" [ ! -e "$C/rec.log" ]
check "License: title shown" grep -q 'Terms of use' "$C/err"
check "License: text shown" grep -q 'You accept everything.' "$C/err"
new_case license-silent < <(printf "$license_script")
run_case -s
check "License with -s: exit code 0" [ "$rc" = 0 ]
check "License with -s: extracted, Setup ran" [ -f "$C/run/app.txt" -a "$(starts_of "$C/rec.log" rec.sh)" = 1 ]
check "License with -s: not shown" lacks "$C/err" "You accept"
check "License with -s: not shown on stdout" lacks "$C/out" "You accept"
if [ $have_tty = 1 ]; then
    # answer (then Enter for the default destination) | exit code | extracted
    for entry in 'y|0|yes' 'Y|0|yes' 'n|255|no' '|255|no'; do
        IFS='|' read -r answer code extracted <<<"$entry"
        new_case "license-tty-$answer" < <(printf "$license_script")
        run_case_tty "$answer\n\n"
        check "License on a terminal, answer '$answer': exit code $code" [ "$rc" = "$code" ]
        if [ "$extracted" = yes ]; then
            check "License accepted: extracted, Setup ran" [ -f "$C/run/app.txt" -a "$(starts_of "$C/rec.log" rec.sh)" = 1 ]
        else
            check "License declined: nothing extracted" is_empty_dir "$C/run"
            check "License declined: Setup not run" [ ! -e "$C/rec.log" ]
        fi
    done
else
    skip "License on a terminal: script(1) is missing"
fi

# ---- Title and Text on the console -----------------------------------------
new_case text < <(printf 'Title=The Title\nText\n{\nFirst line of text.\nTitle=Set from the block\n}\nText=Second\n')
run_case
check "Text without -s: exit code 0, extracted into the current folder" [ "$rc" = 0 -a -f "$C/run/app.txt" ]
check "Title: shown first; a block line that is a command counts too" same_text "$(head -1 "$C/out")" "Set from the block"
check "Text: the block shown" grep -q 'First line of text.' "$C/out"
check "Text: a second Text joined" grep -q 'Second' "$C/out"
run_case -s
check "Text with -s: not shown" lacks "$C/out" "First line of text."

# ---- vok sfx --script -------------------------------------------------------
printf 'Path=.\\first\n' > "$work/first.txt"
printf 'Path=.\\second\n' > "$work/second.txt"
(cd "$work/payload" && "$VOK" a -q -z "$work/first.txt" "$work/first.vok" .)
check "vok a -z: exit code 0" [ $? = 0 ]
case_dirs keep-comment
"$VOK" sfx -q --module "$MODULE" "$work/first.vok" "$C/setup"; check "vok sfx without --script: exit code 0" [ $? = 0 ]
run_case -s
check "vok sfx without --script keeps the archive's script" [ "$rc" = 0 -a -f "$C/run/first/app.txt" ]
new_case replace-comment "$work/first.vok" < "$work/second.txt"
run_case -s
check "vok sfx --script replaces the archive's script" [ "$rc" = 0 -a -f "$C/run/second/app.txt" -a ! -e "$C/run/first" ]
(cd "$work/payload" && "$VOK" a -q -m3 -hpsecret -z "$work/first.txt" "$work/hp.vok" .)
"$VOK" sfx -q --module "$MODULE" --script "$work/second.txt" "$work/hp.vok" "$work/hp-setup" 2>"$work/hp.err"; rc=$?
check "vok sfx --script on a -hp archive: refused with code 2" same_text "$rc" 2
check "vok sfx --script on a -hp archive: says why" grep -q 'encrypted' "$work/hp.err"
check "vok sfx --script on a -hp archive: no output" [ ! -e "$work/hp-setup" -a ! -e "$work/hp-setup.tmp" ]
(cd "$work/payload" && "$VOK" a -q -m3 -psecret "$work/p.vok" .)
"$VOK" sfx -q --module "$MODULE" --script "$work/second.txt" "$work/p.vok" "$work/p-setup"
check "vok sfx --script on a -p archive (names and comment in clear): exit code 0" [ $? = 0 ]
"$VOK" sfx -q --module "$MODULE" --script "$work/no-such-script.txt" "$work/base.vok" "$work/none-setup" 2>/dev/null
check "vok sfx --script with a missing file: 6" [ $? = 6 ]

# ---- Exit codes ---------------------------------------------------------------
# A destination that cannot be made: code 1, nothing extracted, no Setup.
new_case blocked < <(printf 'Path=.\\blocked\\sub\nSetup="@C@/tools/rec.sh"\n')
printf 'a file\n' > "$C/run/blocked"
run_case -s
check "destination not accessible: exit code 1" [ "$rc" = 1 ]
check "destination not accessible: said so" grep -q 'blocked' "$C/err"
check "destination not accessible: Setup not run" [ ! -e "$C/rec.log" ]
check "destination not accessible: nothing extracted" same_text "$(ls -A "$C/run")" blocked
# Damaged data: code 3, and no Setup after errors.
(cd "$work/payload" && "$VOK" a -q -m0 "$work/stored.vok" .)
off=$(grep -abo 'line 100 of a text' "$work/stored.vok" | head -1 | cut -d: -f1)
printf 'X' | dd of="$work/stored.vok" bs=1 seek="$off" conv=notrunc 2>/dev/null
new_case damaged "$work/stored.vok" < <(printf 'Setup="@C@/tools/rec.sh"\n')
run_case -s
check "damaged data with a script: exit code 3" [ "$rc" = 3 ]
check "damaged data: Setup not run after errors" [ ! -e "$C/rec.log" ]

# ---- Broken scripts: a documented code, never a crash or a hang -------------
python3 - "$work" <<'PY'
import random, sys
d = sys.argv[1]
r = random.Random(20240611)
data = bytes(r.getrandbits(8) for _ in range(1 << 20))
open(d + "/random.txt", "wb").write(data)
open(d + "/random-nonul.txt", "wb").write(data.replace(b"\0", b"\1"))
open(d + "/longline.txt", "w").write("x" * 100000 + "\n")
open(d + "/longtext.txt", "w").write("Text=" + "y" * 100000 + "\n")
open(d + "/longpath.txt", "w").write("Path=" + "p" * 100000 + "\n")
open(d + "/longsetup.txt", "w").write("Setup=" + "s" * 100000 + "\n")
open(d + "/longfields.txt", "w").write("Shortcut=D, " + ", ".join(["f" * 20000] * 6) + "\n")
PY
# name | script file or text | exit code | where app.txt must be ("-": anywhere or nowhere)
broken_cases=(
    "1 MiB of random bytes|@random.txt|any|-"
    "1 MiB of random bytes without NUL|@random-nonul.txt|any|-"
    "a 100000-character line without =|@longline.txt|0|run"
    "a 100000-character Text|@longtext.txt|0|run"
    "a 100000-character Path|@longpath.txt|any|-"
    "a 100000-character Setup|@longsetup.txt|0|run"
    "six 20000-character Shortcut fields|@longfields.txt|0|run"
    "a block without }|Text\n{\nno end\nof the block|0|run"
    "a License block without }|License\n{\nno end|0|run"
    "unbalanced quotes in Path|Path=\"unbalanced|0|prog/unbalanced"
    "unbalanced quotes in Shortcut|Shortcut=D, \"app.txt, x|0|run"
    "unbalanced quotes in Setup|Setup=\"no end of the quote -x|0|run"
    "an undefined variable stays as written|Path=.\\\\%%UNDEFINED_VOK_VARIABLE%%\\\\x|0|run/%UNDEFINED_VOK_VARIABLE%/x"
    "a Setup program that does not exist|Setup=no-such-program.sh -x|0|run"
    "a Setup folder that does not exist|Setup=\"/no/such/folder/prog\"|0|run"
    "a Presetup program that does not exist|Presetup=\"@C@/no-such-program\"|0|run"
    "a Shortcut folder that cannot be created|Shortcut=P, app.txt, blocked\\\\sub|0|run"
    "a CR alone eats the next line's first character|Silent=1\rPath=.\\\\cr\r|0|run"
    "only = signs|=\n==\n=Path=x\n|0|run"
    "a NUL in the script ends it|Path=.\\\\before\n\\0Path=.\\\\after\n|0|run/before"
)
for entry in "${broken_cases[@]}"; do
    IFS='|' read -r what text code where <<<"$entry"
    case_name=broken-$(printf '%s' "$what" | tr -c 'a-zA-Z0-9' '-')
    if [ "${text#@}" != "$text" ]; then new_case "$case_name" < "$work/${text#@}"; else new_case "$case_name" < <(printf "$text"); fi
    # For the Shortcut case: a file where the folder would be.
    mkdir -p "$C/home/.local/share/applications"; printf 'x\n' > "$C/home/.local/share/applications/blocked"
    run_case -s
    if [ "$code" = any ]; then
        check "broken script, $what: documented exit code, no crash" documented_code "$rc"
    else
        check "broken script, $what: exit code $code" same_text "$rc" "$code"
    fi
    [ "$where" = - ] || check "broken script, $what: files in $where" [ -f "$C/$where/app.txt" ]
done
check "a Shortcut folder that cannot be created: no entry" \
    [ -z "$(find "$work/broken-a-Shortcut-folder-that-cannot-be-created/home" -name '*.desktop')" ]
finish
