#!/usr/bin/env bash
# Setup scripts in the Windows module (x86-64 build) under wine64, run
# silently (every script starts with Silent=1, so the start dialog is never
# shown and no question is asked; the dialog's own flows, the replace question
# and the folder box are driven in the GUI tests): Path (absolute, program
# folder, current folder), Setup and Presetup (a recorder program built here
# notes its command line, current folder and what it finds), Delete, Shortcut
# (.lnk files read back through the shell link object), SavePath (the
# registry), TempMode, Overwrite, License, exit codes.
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine_env.sh"
MODULE=$BUILD/win64/vok-sfx.exe
CC=x86_64-w64-mingw32-gcc
if [ ! -x "$WINE" ] || [ ! -f "$MODULE" ] || ! command -v "$CC" >/dev/null; then
    echo "wine64, $CC or the Windows module is missing"; bad "setup"; finish; exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vok-wine-script.XXXXXX")
trap 'wine_stop; chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

# ---- Helper programs ---------------------------------------------------------
mkdir -p "$work/tools" "$work/payload/docs"
# The recorder: one block per start, appended to %REC_LOG%: its own name, the
# command line, the current and the temporary folder, %sfxname%, what app.txt
# and x.old look like at that moment, then one line per argument.
cat > "$work/tools/rec.c" <<'EOF'
#include <windows.h>
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
    char log[2048], me[MAX_PATH], cwd[MAX_PATH], tmp[MAX_PATH], sfx[MAX_PATH] = "";
    GetModuleFileNameA(NULL, me, MAX_PATH);
    if (!GetEnvironmentVariableA("REC_LOG", log, sizeof log)) snprintf(log, sizeof log, "%s.log", me);
    FILE* f = fopen(log, "ab");
    if (!f) return 1;
    const char* name = strrchr(me, '\\') ? strrchr(me, '\\') + 1 : me;
    fprintf(f, "start=%s\n", name);
    fprintf(f, "cmd=%s\n", GetCommandLineA());
    GetCurrentDirectoryA(MAX_PATH, cwd);
    fprintf(f, "pwd=%s\n", cwd);
    GetTempPathA(MAX_PATH, tmp);
    fprintf(f, "temp=%s\n", tmp);
    GetEnvironmentVariableA("sfxname", sfx, MAX_PATH);
    fprintf(f, "sfxname=%s\n", sfx);
    FILE* a = fopen("app.txt", "rb");
    if (a) {
        char b[64] = {0};
        if (!fgets(b, sizeof b - 1, a)) b[0] = 0;
        b[strcspn(b, "\r\n")] = 0;
        fprintf(f, "app=%s\n", b);
        fclose(a);
    } else {
        fprintf(f, "app=absent\n");
    }
    fprintf(f, "x.old=%s\n", GetFileAttributesA("x.old") != INVALID_FILE_ATTRIBUTES ? "present" : "absent");
    for (int i = 1; i < argc; i++) fprintf(f, "arg=%s\n", argv[i]);
    fprintf(f, "end\n");
    fclose(f);
    return 0;
}
EOF
# Reads shell links back through the shell link object: target, arguments,
# description and working folder of each link named on the command line.
cat > "$work/tools/lnkinfo.c" <<'EOF'
#define COBJMACROS
#include <windows.h>
#include <shlobj.h>
#include <stdio.h>
int main(int argc, char** argv) {
    CoInitialize(NULL);
    for (int i = 1; i < argc; i++) {
        IShellLinkA* link = NULL;
        IPersistFile* file = NULL;
        wchar_t wide[MAX_PATH];
        char buf[1024];
        printf("link=%s\n", argv[i]);
        if (FAILED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkA, (void**)&link))) return 2;
        if (FAILED(IShellLinkA_QueryInterface(link, &IID_IPersistFile, (void**)&file))) return 2;
        MultiByteToWideChar(CP_ACP, 0, argv[i], -1, wide, MAX_PATH);
        if (FAILED(IPersistFile_Load(file, wide, STGM_READ))) { printf("load=failed\n"); continue; }
        buf[0] = 0; IShellLinkA_GetPath(link, buf, sizeof buf, NULL, SLGP_RAWPATH); printf("path=%s\n", buf);
        buf[0] = 0; IShellLinkA_GetArguments(link, buf, sizeof buf); printf("args=%s\n", buf);
        buf[0] = 0; IShellLinkA_GetDescription(link, buf, sizeof buf); printf("desc=%s\n", buf);
        buf[0] = 0; IShellLinkA_GetWorkingDirectory(link, buf, sizeof buf); printf("dir=%s\n", buf);
        IPersistFile_Release(file);
        IShellLinkA_Release(link);
    }
    CoUninitialize();
    return 0;
}
EOF
"$CC" -O1 -s -mwindows "$work/tools/rec.c" -o "$work/tools/rec.exe" || { bad "build rec.exe"; finish; exit 1; }
"$CC" -O1 -s "$work/tools/lnkinfo.c" -lole32 -luuid -o "$work/tools/lnkinfo.exe" || { bad "build lnkinfo.exe"; finish; exit 1; }

printf 'fresh\n' > "$work/payload/app.txt"
printf 'read me\n' > "$work/payload/docs/readme.txt"
for i in $(seq 1 300); do echo "line $i of a text that repeats itself $((i % 7))"; done > "$work/payload/docs/text.txt"
cp "$work/tools/rec.exe" "$work/payload/rec.exe"
(cd "$work/payload" && "$VOK" a -q -m3 "$work/base.vok" .) || { bad "vok a"; finish; exit 1; }

wine_start "$work/wine" || { bad "wine prefix"; finish; exit 1; }
drive_c=$WINEPREFIX/drive_c

# A Linux path of a C: or Z: path.
unixpath() {
    local p=$1
    case $p in
        [Cc]:*) p=$drive_c${p:2} ;;
        [Zz]:*) p=${p:2} ;;
    esac
    printf '%s\n' "$p" | tr '\\' /
}
# The file REL below the prefix's user folder (not Public), found ignoring
# case as Windows does (wine names the startup folder "StartUp").
user_file() {
    local f
    f=$(find -L "$drive_c/users" -ipath "$drive_c/users/*/$1" ! -path "$drive_c/users/Public/*" 2>/dev/null | head -1)
    printf '%s\n' "${f:-$drive_c/users/?/$1}"
}

# Replaces @C@ by the case folder, @CBS@ by its Z: path.
fill() { CBS=$(winpath "$C") python3 -c 'import os, sys
sys.stdout.write(sys.stdin.read().replace("@CBS@", os.environ["CBS"]))'; }
case_dirs() {
    C=$work/$1
    mkdir -p "$C/run" "$C/tools"
    cp "$work/tools/rec.exe" "$C/tools/pre.exe"
    cp "$work/tools/rec.exe" "$C/tools/tool rec.exe"
}
new_case() {
    case_dirs "$1"
    { printf 'Silent=1\n'; fill; } > "$C/script.txt"
    "$VOK" sfx -q --module "$MODULE" --script "$C/script.txt" "${2:-$work/base.vok}" "$C/setup.exe" \
        || bad "$1: vok sfx --script"
}
run_case() {
    (cd "$C/run" && REC_LOG=$(winpath "$C/rec.log") timeout 120 "$WINE" "$C/setup.exe" "$@" >"$C/out" 2>"$C/err"); rc=$?
}
# Setup is not waited for outside TempMode: the module may end before the
# programs it started have written their blocks. Waits for N finished blocks
# (at most 20 s); with N = 0 gives a started program 3 s to show up.
ends_in_log() { local k; k=$(grep -c '^end$' "$C/rec.log" 2>/dev/null); echo "${k:-0}"; }
wait_starts() {
    local n=$1 t=0
    if [ "$n" = 0 ]; then sleep 3; return 0; fi
    while [ "$(ends_in_log)" -lt "$n" ] && [ $t -lt 200 ]; do sleep 0.1; t=$((t + 1)); done
}
rec_args() {
    awk -v want="start=$2" -v n="${3:-1}" '{ sub(/\r$/, "") } $0 == want { k++ } k == n && /^arg=/ { sub(/^arg=/, ""); out = out sep $0; sep = "|" }
        k == n && $0 == "end" { print out; exit }' "$1" 2>/dev/null
}
rec_value() {
    awk -v want="start=$2" -v key="$3=" -v n="${4:-1}" '{ sub(/\r$/, "") } $0 == want { k++ }
        k == n && index($0, key) == 1 { print substr($0, length(key) + 1); exit }' "$1" 2>/dev/null
}
starts_of() { grep -cx "start=$2" "$1" 2>/dev/null || true; }
is_empty_dir() { [ -d "$1" ] && [ -z "$(ls -A "$1")" ]; }
same_text() { [ "$1" = "$2" ] || { echo "expected '$2', got '$1'"; return 1; }; }
same_nocase() { [ "${1,,}" = "${2,,}" ] || { echo "expected '$2', got '$1'"; return 1; }; }
contains() { case $1 in *"$2"*) return 0 ;; esac; echo "'$2' not in '$1'"; return 1; }

# ---- Path ----------------------------------------------------------------------
pf=$(timeout 60 "$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion' /v ProgramFilesDir 2>/dev/null |
     tr -d '\r' | awk -F'REG_SZ' '/ProgramFilesDir/ { sub(/^[ \t]+/, "", $2); print $2 }')
check "wine's ProgramFilesDir is C:\\Program Files" same_text "$pf" 'C:\Program Files'
pfu=$(unixpath "$pf")
# value | Linux folder that must receive the files
path_cases=(
    "Path=C:\\VokTest\\abs dir|$drive_c/VokTest/abs dir"
    "Path=@CBS@\\zabs|@C@/zabs"
    "Path=Vok App|$pfu/Vok App"
    "Path=\"Quoted App\"|$pfu/Quoted App"
    "path=Vok App\\sub|$pfu/Vok App/sub"
    "Path=.\\here\\there|@C@/run/here/there"
    "Path=%VOK_TEST_NAME%\\expanded|$pfu/from env/expanded"
    "Path=.\\%UNDEFINED_VOK_VARIABLE%\\x|@C@/run/%UNDEFINED_VOK_VARIABLE%/x"
)
export VOK_TEST_NAME="from env"
i=0
for entry in "${path_cases[@]}"; do
    i=$((i + 1)); value=${entry%|*}
    new_case "path$i" < <(printf '%s\n' "$value")
    want=${entry##*|}; want=${want//@C@/$C}
    run_case
    check "win64 Path [$value]: exit code 0" [ "$rc" = 0 ]
    check "win64 Path [$value]: extracted into ${want#$work/}" [ -f "$want/app.txt" -a -f "$want/docs/text.txt" ]
done

# ---- Setup ---------------------------------------------------------------------
new_case setup <<'EOF'
Setup=rec.exe fixed "in quotes"
Setup="@CBS@\tools\tool rec.exe" -x
EOF
run_case /S extra "two words"
wait_starts 2
log=$C/rec.log
check "win64 Setup: exit code 0" [ "$rc" = 0 ]
check "win64 Setup: the extracted program started once" [ "$(starts_of "$log" rec.exe)" = 1 ]
check "win64 Setup: runs in the destination" same_nocase "$(rec_value "$log" rec.exe pwd)" "$(winpath "$C/run")"
check "win64 Setup: runs after the extraction" same_text "$(rec_value "$log" rec.exe app)" fresh
check "win64 Setup: started by its full path" contains "$(rec_value "$log" rec.exe cmd)" "$(winpath "$C/run")\\rec.exe"
check "win64 Setup: sfxname is the module's full path" same_nocase "$(rec_value "$log" rec.exe sfxname)" "$(winpath "$C/setup.exe")"
check "win64 Setup: parameters, then the command tail" same_text "$(rec_args "$log" rec.exe)" 'fixed|in quotes|/S|extra|two words'
check "win64 Setup: a quoted program with a space in its name" same_text "$(rec_args "$log" "tool rec.exe")" '-x|/S|extra|two words'
# Setup programs are not waited for (outside TempMode), so the order of their
# log lines is not the order of their starts: each started once is what shows.
check "win64 Setup: both programs started" same_text "$(grep '^start=' "$log" | tr -d '\r' | sort | tr '\n' ' ')" "start=rec.exe start=tool rec.exe "

# ---- Presetup and Delete -------------------------------------------------------
new_case presetup <<'EOF'
Presetup="@CBS@\tools\pre.exe" p1
Presetup=prep
Presetup=no-such-program
Delete=*.old
Delete=app.txt
EOF
cp "$work/tools/rec.exe" "$C/run/prep.exe"
mkdir -p "$C/run/dir.old/inner"
for f in x.old y.old dir.old/inner/deep.txt keep.txt old.keep; do printf 'stale\n' > "$C/run/$f"; done
printf 'old\n' > "$C/run/app.txt"
chmod a-w "$C/run/y.old"
run_case tailarg
log=$C/rec.log
check "win64 Presetup: exit code 0" [ "$rc" = 0 ]
check "win64 Presetup: runs in the destination" same_nocase "$(rec_value "$log" pre.exe pwd)" "$(winpath "$C/run")"
check "win64 Presetup: runs before the extraction" same_text "$(rec_value "$log" pre.exe app)" old
check "win64 Presetup: runs before Delete" same_text "$(rec_value "$log" pre.exe x.old)" present
check "win64 Presetup: parameters and the command tail" same_text "$(rec_args "$log" pre.exe)" 'p1|tailarg'
check "win64 Presetup: 'prep' runs prep.exe" same_text "$(rec_args "$log" prep.exe)" 'tailarg'
check "win64 Presetup: in script order, each waited for" \
    same_text "$(grep '^start=' "$log" | tr -d '\r' | tr '\n' ' ')" "start=pre.exe start=prep.exe "
check "win64 Delete: matching files deleted (a read-only one too)" [ ! -e "$C/run/x.old" -a ! -e "$C/run/y.old" ]
check "win64 Delete: a matching folder deleted with its contents" [ ! -e "$C/run/dir.old" ]
check "win64 Delete: files that do not match kept" [ -f "$C/run/keep.txt" -a -f "$C/run/old.keep" ]
check "win64 Delete: an existing file deleted before the extraction" same_text "$(cat "$C/run/app.txt")" fresh

# ---- Shortcut ------------------------------------------------------------------
new_case shortcut <<'EOF'
Shortcut=P, app.txt, Tools, My description, App Link
Shortcut=S, docs\readme.txt
Shortcut=T, app.txt, , , Auto
Shortcut=D, ""@CBS@\tools\tool rec.exe"" --flag, Sub, , Desk
Shortcut=x, rec.exe
Shortcut=P, rec.exe /min, Tools
EOF
run_case
check "win64 Shortcut: exit code 0" [ "$rc" = 0 ]
programs="AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
links=(
    "$programs/Tools/App Link.lnk"
    "AppData/Roaming/Microsoft/Windows/Start Menu/readme.txt.lnk"
    "$programs/Startup/Auto.lnk"
    "Desktop/Sub/Desk.lnk"
    "Desktop/rec.exe.lnk"
    "$programs/Tools/min.lnk"
)
linkargs=()
for l in "${links[@]}"; do
    f=$(user_file "$l")
    check "win64 Shortcut: $l exists" [ -f "$f" ]
    linkargs+=("$(winpath "$f")")
done
timeout 60 "$WINE" "$work/tools/lnkinfo.exe" "${linkargs[@]}" 2>/dev/null | tr -d '\r' > "$C/links.txt"
# The value of KEY for the N-th link.
link_value() { awk -v n="$1" -v key="$2=" '/^link=/ { k++ } k == n && index($0, key) == 1 { print substr($0, length(key) + 1); exit }' "$C/links.txt"; }
run_bs=$(winpath "$C/run")
# link number | key | value
link_cases=(
    "1|path|$run_bs\\app.txt"
    "1|desc|My description"
    "1|dir|$run_bs"
    "1|args|"
    "2|path|$run_bs\\docs\\readme.txt"
    "2|dir|$run_bs\\docs"
    "3|path|$run_bs\\app.txt"
    "4|path|$(winpath "$C/tools")\\tool rec.exe"
    "4|args| --flag"
    "5|path|$run_bs\\rec.exe"
    "6|path|$run_bs\\rec.exe"
    "6|args|/min"
)
for entry in "${link_cases[@]}"; do
    IFS='|' read -r n key value <<<"$entry"
    check "win64 Shortcut ${links[$((n - 1))]##*/}: $key" same_nocase "$(link_value "$n" "$key")" "$value"
done

# ---- SavePath: HKCU\Software\Quenza SFX ----------------------------------------
key='HKCU\Software\Quenza SFX'
reg_value() {
    timeout 60 "$WINE" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
        awk -v n="$1" 'index($0, n) { sub(/.*REG_SZ[ \t]+/, ""); print; exit }'
}
new_case savepath < <(printf 'SavePath\nPath=C:\\Saved App\n')
run_case
check "win64 SavePath: exit code 0" [ "$rc" = 0 ]
check "win64 SavePath: extracted into the script's Path" [ -f "$drive_c/Saved App/app.txt" ]
check "win64 SavePath: registry value named after the Path" same_text "$(reg_value 'C%%Saved App')" 'C:\Saved App'
# Another destination remembered for the same Path (as the dialog would
# store it) is recalled by the next run.
timeout 60 "$WINE" reg add "$key" /v 'C%%Saved App' /t REG_SZ /d 'C:\Elsewhere' /f >/dev/null 2>&1
run_case
check "win64 SavePath: the remembered destination recalled" [ "$rc" = 0 -a -f "$drive_c/Elsewhere/app.txt" ]
check "win64 SavePath: the recalled destination stored again" same_text "$(reg_value 'C%%Saved App')" 'C:\Elsewhere'
new_case savepath-other < <(printf 'SavePath\nPath=C:\\Other App\n')
run_case
check "win64 SavePath: another Path is not recalled" [ "$rc" = 0 -a -f "$drive_c/Other App/app.txt" ]
check "win64 SavePath: its own value" same_text "$(reg_value 'C%%Other App')" 'C:\Other App'
new_case nosavepath < <(printf 'Path=C:\\Unsaved\n')
run_case
check "win64 no SavePath: no value" same_text "$(reg_value 'C%%Unsaved')" ''

# ---- TempMode ------------------------------------------------------------------
# Only the command-line switch keeps the question from being asked.
new_case tempmode < <(printf 'TempMode=Go on?@Question\nSetup=rec.exe\n')
run_case /S
log=$C/rec.log
temp=$(rec_value "$log" rec.exe temp)
check "win64 TempMode: exit code 0" [ "$rc" = 0 ]
check "win64 TempMode: no question in the silent form" bash -c "! grep -q 'Go on' '$C/err' '$C/out'"
check "win64 TempMode: Setup ran in %TEMP%\\VokSFX0" same_nocase "$(rec_value "$log" rec.exe pwd)" "${temp%\\}\\VokSFX0"
check "win64 TempMode: extracted there before Setup" same_text "$(rec_value "$log" rec.exe app)" fresh
tempu=$(unixpath "$temp")
check "win64 TempMode: the temporary folder removed" [ -n "$temp" -a -d "$tempu" -a ! -e "$tempu/VokSFX0" ]
check "win64 TempMode: nothing in the current folder" is_empty_dir "$C/run"
new_case tempmode-next < <(printf 'TempMode\nSetup=rec.exe\n')
mkdir -p "$tempu/VokSFX0"; printf 'mine\n' > "$tempu/VokSFX0/mine.txt"
run_case /S
check "win64 TempMode, VokSFX0 taken: Setup ran in VokSFX1" same_nocase "$(rec_value "$C/rec.log" rec.exe pwd)" "${temp%\\}\\VokSFX1"
check "win64 TempMode, VokSFX0 taken: VokSFX0 kept, VokSFX1 removed" [ -f "$tempu/VokSFX0/mine.txt" -a ! -e "$tempu/VokSFX1" ]
rm -rf "$tempu/VokSFX0"

# ---- Overwrite (the settings that answer the question themselves) -----------------
overwrite_cases=('Overwrite=1|fresh' 'Overwrite=2|old' 'Overwrite|fresh' 'Overwrite=2\nOverwrite=1|fresh')
i=0
for entry in "${overwrite_cases[@]}"; do
    i=$((i + 1)); value=${entry%|*}; want=${entry##*|}
    new_case "overwrite$i" < <(printf "$value\n")
    printf 'old\n' > "$C/run/app.txt"
    run_case
    check "win64 Overwrite [${value//\\n/;}]: exit code 0" [ "$rc" = 0 ]
    check "win64 Overwrite [${value//\\n/;}]: app.txt is '$want'" same_text "$(tr -d '\r' < "$C/run/app.txt")" "$want"
    check "win64 Overwrite [${value//\\n/;}]: other files extracted" [ -f "$C/run/docs/text.txt" ]
done

# ---- License (silent form: not shown), scripts that do not parse cleanly ----------
new_case license < <(printf 'License=Terms\n{\nYou accept.\n}\nSetup=rec.exe\n')
run_case
wait_starts 1
check "win64 License in the silent form: exit code 0" [ "$rc" = 0 ]
check "win64 License in the silent form: extracted, Setup ran" [ -f "$C/run/app.txt" -a "$(starts_of "$C/rec.log" rec.exe)" = 1 ]
new_case broken < <(printf 'Text\n{\nno end\nShortcut=P, app.txt, , , Broken\nPath="unbalanced\n')
run_case
check "win64 a block without } and unbalanced quotes: exit code 0" [ "$rc" = 0 ]
check "win64 a block line is a command too" [ -f "$(user_file "$programs/Broken.lnk")" ]
check "win64 unbalanced quotes in Path" [ -f "$pfu/unbalanced/app.txt" ]
finish
