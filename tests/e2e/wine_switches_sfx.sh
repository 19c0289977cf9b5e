#!/usr/bin/env bash
# The Windows module's own switches under wine64 (x86-64 build): --list,
# --test and --plan write their lines to standard output and nothing to the
# disk; --progress=json lines pass the schema check; /log=FILE after a silent
# run with an error (its summary box answered by the dialog driver); a log
# that cannot be written. Windows names keep "\".
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine_env.sh"
. "$(dirname "$0")/gui_lib.sh"
MODULE=$BUILD/win64/vok-sfx.exe
SCHEMA="python3 $top/tests/e2e/progress_schema.py"
if [ ! -x "$WINE" ] || [ ! -f "$MODULE" ]; then
    echo "wine64 or the Windows module is missing"; bad "setup"; finish; exit 1
fi
work=$(mktemp -d /tmp/vok-wswitch.XXXXXX)
trap 'wine_stop; chmod -R u+w "$work"; rm -rf "$work"' EXIT
wine_start "$work/wine" || { bad "wine prefix"; finish; exit 1; }
make_sample_tree "$work/src"

printf 'Title=T\nLicense=L\n{\nTerms\n}\nSetup=cmd /c echo ran > "%s"\n' "$(winpath "$work/program-ran")" >"$work/script.txt"
(cd "$work/src" && "$VOK" a -q -m3 "$work/a.vok" .) || bad "vok a"
"$VOK" sfx -q --module "$MODULE" --script "$work/script.txt" "$work/a.vok" "$work/setup.exe" || bad "vok sfx"
(cd "$work/src" && "$VOK" a -q -m0 "$work/plain.vok" .) || bad "vok a plain"
cp "$work/plain.vok" "$work/bad.vok"
off=$(grep -abo 'line 100 of a text' "$work/bad.vok" | head -1 | cut -d: -f1)
printf 'X' | dd of="$work/bad.vok" bs=1 seek="$off" conv=notrunc 2>/dev/null
"$VOK" sfx -q --module "$MODULE" "$work/plain.vok" "$work/plain-setup.exe"
"$VOK" sfx -q --module "$MODULE" "$work/bad.vok" "$work/bad-setup.exe"

# run NAME MODULE ARGS...: in a fresh empty folder; rc in $rc, standard output
# (line ends made "\n") in $work/NAME.out, standard error in $work/NAME.err.
run() {
    local name=$1 module=$2; shift 2
    rm -rf "$work/run-$name"; mkdir -p "$work/run-$name"
    (cd "$work/run-$name" && timeout 120 "$WINE" "$module" "$@" >"$work/$name.raw" 2>"$work/$name.err" </dev/null); rc=$?
    tr -d '\r' <"$work/$name.raw" >"$work/$name.out"
}
nothing_written() { [ -z "$(ls -A "$work/run-$1")" ] && [ ! -e "$work/program-ran" ]; }

run help "$work/setup.exe" --help
check "win64 --help: exit code 0, the switches on standard output" \
    bash -c "[ $rc = 0 ] && grep -q -- '--plan DIR' '$work/help.out' && grep -q -- '/log=FILE' '$work/help.out'"
check "win64 --help: nothing extracted" nothing_written help

run list "$work/setup.exe" --list
check "win64 --list: exit code 0" [ "$rc" = 0 ]
check "win64 --list: nothing written, no program" nothing_written list
# The module shows names in its ANSI code page, where some characters of the
# sample's names become "?": those lines count, and their sizes.
ascii_or_size() { LC_ALL=C sed -E 's/^([0-9]+) .*[^ -~].*$/\1 (not ASCII)/'; }
listed=$(LC_ALL=C sed -nE 's/^ *([0-9]+)  [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  (.*[^\\])$/\1 \2/p' "$work/list.out" | tr '\\' / | ascii_or_size | sort)
want=$(cd "$work/src" && find . -type f -printf '%s %P\n' | ascii_or_size | sort)
same_lines() { [ "$1" = "$2" ] || { diff <(echo "$1") <(echo "$2") | head -6; return 1; }; }
check "win64 --list: the files of the tree with their sizes" same_lines "$listed" "$want"
check "win64 --list: Windows names keep \\" grep -qF 'docs\deep\deeper\text.txt' "$work/list.out"

run test "$work/setup.exe" --test
check "win64 --test: exit code 0" [ "$rc" = 0 ]
check "win64 --test: nothing written" nothing_written test
check "win64 --test: every file tested" grep -q "^$(find "$work/src" -type f | wc -l) of .* entries tested OK, 0 failed" "$work/test.out"
run testbad "$work/bad-setup.exe" --test
check "win64 --test on damaged data: exit code 3" [ "$rc" = 3 ]
check "win64 --test on damaged data: the CRC line" grep -qF 'CRC failed in docs\deep\deeper\text.txt' "$work/testbad.err"
check "win64 --test on damaged data: nothing written" nothing_written testbad

mkdir -p "$work/target"; printf 'old' >"$work/target/hello.txt"
run plan "$work/setup.exe" --plan "$(winpath "$work/target")"
check "win64 --plan: exit code 0" [ "$rc" = 0 ]
check "win64 --plan: nothing written" bash -c "[ -z \"\$(ls -A '$work/run-plan')\" ] && [ \"\$(ls '$work/target')\" = hello.txt ]"
check "win64 --plan: the file it replaces" grep -qiF "Replaces: $(winpath "$work/target/hello.txt")" "$work/plan.out"
bytes=$(find "$work/src" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
check "win64 --plan: the space needed" grep -qE "^Space needed: $((bytes - 3)) bytes, available: [0-9]+ bytes$" "$work/plan.out"
run plannew "$work/setup.exe" --plan "$(winpath "$work/new/deeper")"
check "win64 --plan into a missing folder: exit code 0, not made" [ "$rc" = 0 -a ! -e "$work/new" ]
check "win64 --plan into a missing folder: said" grep -q 'does not exist: the install would create it' "$work/plannew.out"
run planfile "$work/setup.exe" --plan "$(winpath "$work/target/hello.txt")"
check "win64 --plan onto a file: exit code 9" [ "$rc" = 9 ]

run json "$work/plain-setup.exe" /S --progress=json
check "win64 json: exit code 0" [ "$rc" = 0 ]
check "win64 json: every line parses, the files are the tree's, the end says 0" $SCHEMA "$work/json.raw" 0 "$work/src" '\'
check "win64 json: the files were extracted" same_tree "$work/src" "$work/run-json"
# An error without the summary box that a silent install shows: --test.
run jsonbad "$work/bad-setup.exe" --test --progress=json
check "win64 json, damaged: exit code 3" [ "$rc" = 3 ]
check "win64 json, damaged: the end says 3" $SCHEMA "$work/jsonbad.raw" 3
check "win64 json, damaged: the error event with code 3" \
    grep -qF '{"event":"error","code":3,"message":"CRC failed in docs\\deep\\deeper\\text.txt"}' "$work/jsonbad.raw"

# A silent install with an error shows its dialog with Close and the summary
# box; the driver answers them.
build_driver || bad "the dialog driver"
mkdir -p "$work/run-log"
drive log cwd "$(winpath "$work/run-log")" start "$(winpath "$work/bad-setup.exe") /s /log=$(winpath "$work/setup.log")" \
    wait-dialog STARTDLG wait-dialog MSGBOX answer OK expect-text 1 Close click 1 exit-code 3
check "win64 log: the silent run with an error ends with 3" [ $? = 0 ]
T='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z'
check "win64 log: every line has its time" bash -c "! grep -vE '^$T ' '$work/setup.log'"
check "win64 log: the pane's lines" grep -qE "^$T info  Extracting hello.txt\$" "$work/setup.log"
check "win64 log: the error with its code" grep -qF 'error [3] CRC failed in docs\deep\deeper\text.txt' "$work/setup.log"
check "win64 log: ends with the exit code" bash -c "tail -1 '$work/setup.log' | grep -qE '^$T end exit code 3\$'"
run nolog "$work/plain-setup.exe" /S "/log=$(winpath "$work/no/such/folder/x.log")"
check "win64 unwritable log: exit code 0 as without it" [ "$rc" = 0 ]
check "win64 unwritable log: one warning line" [ "$(grep -c 'Warning: the log file' "$work/nolog.out")" = 1 ]
check "win64 unwritable log: the files extracted" same_tree "$work/src" "$work/run-nolog"
finish
