#!/usr/bin/env bash
# The Linux module's own switches end to end: --list, --test, --plan DIR
# (nothing is written, no program runs), --progress=json (every line parses,
# the file events are the tree, the last line carries the exit code), --log
# FILE after a silent run with an error, a log that cannot be written, the
# progress bar on a terminal only, and names with "/" in the module's and
# vok's lines.
set -u
. "$(dirname "$0")/lib.sh"
SCHEMA="python3 $top/tests/e2e/progress_schema.py"
work=$(mktemp -d /tmp/vok-switch.XXXXXX)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
make_sample_tree "$work/src"
chmod 755 "$work"

# A setup script with a licence and a program: the three inspecting modes
# must neither ask for the one nor start the other.
printf 'Title=T\nLicense=L\n{\nTerms\n}\nSetup=/bin/sh -c "echo ran > %s/program-ran"\n' "$work" >"$work/script.txt"
(cd "$work/src" && "$VOK" a -q -m3 "$work/a.vok" .) || bad "vok a"
"$VOK" sfx -q --module "$BUILD/vok-sfx" --script "$work/script.txt" "$work/a.vok" "$work/setup" || bad "vok sfx"
(cd "$work/src" && "$VOK" a -q -m0 "$work/plain.vok" .) || bad "vok a plain"
"$VOK" sfx -q --module "$BUILD/vok-sfx" "$work/plain.vok" "$work/plain-setup" || bad "vok sfx plain"
# One changed byte in a stored text: its CRC fails (3).
cp "$work/plain.vok" "$work/bad.vok"
off=$(grep -abo 'line 100 of a text' "$work/bad.vok" | head -1 | cut -d: -f1)
printf 'X' | dd of="$work/bad.vok" bs=1 seek="$off" conv=notrunc 2>/dev/null
"$VOK" sfx -q --module "$BUILD/vok-sfx" "$work/bad.vok" "$work/bad-setup"

# Runs a module in a fresh empty folder: run NAME MODULE ARGS... (rc in $rc,
# output in $work/NAME.out, errors in $work/NAME.err).
run() {
    local name=$1 module=$2; shift 2
    rm -rf "$work/run-$name"; mkdir -p "$work/run-$name"
    (cd "$work/run-$name" && timeout 120 "$module" "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null); rc=$?
}
nothing_written() { [ -z "$(ls -A "$work/run-$1")" ] && [ ! -e "$work/program-ran" ]; }

run help "$work/setup" --help
check "--help: exit code 0" [ "$rc" = 0 ]
check "--help: describes every switch" bash -c "grep -q -- '--plan DIR' '$work/help.out' && grep -q -- '--progress=json' '$work/help.out' && grep -q -- '--log FILE' '$work/help.out'"
check "--help: nothing extracted" nothing_written help

# --list: every file and folder of the tree with its size, "/" between names.
run list "$work/setup" --list
check "--list: exit code 0" [ "$rc" = 0 ]
check "--list: nothing written, no program, no licence" nothing_written list
listed=$(sed -nE 's/^ *([0-9]+)  [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  (.*[^/])$/\1 \2/p' "$work/list.out" | sort)
want=$(cd "$work/src" && find . -type f -printf '%s %P\n' | sort)
check "--list: the files of the tree with their sizes" [ "$listed" = "$want" ]
check "--list: folders end with /" grep -qE '  ünïcødé/日本/$' "$work/list.out"
check "--list: no licence text shown" bash -c "! grep -q Terms '$work/list.out' '$work/list.err'"

# --test: everything decoded, nothing written; the exit code of an extraction.
run test "$work/setup" --test
check "--test: exit code 0" [ "$rc" = 0 ]
check "--test: nothing written" nothing_written test
check "--test: every file tested" grep -q "^$(find "$work/src" -type f | wc -l) of $(find "$work/src" -type f | wc -l) entries tested OK, 0 failed" "$work/test.out"
run testbad "$work/bad-setup" --test
check "--test on damaged data: exit code 3" [ "$rc" = 3 ]
check "--test on damaged data: the CRC line, with /" grep -q 'CRC failed in docs/deep/deeper/text.txt' "$work/testbad.err"
check "--test on damaged data: nothing written" nothing_written testbad

# --plan DIR into a folder that holds one of the files already.
mkdir -p "$work/target/docs"; printf 'old' > "$work/target/hello.txt"
run plan "$work/setup" --plan "$work/target"
check "--plan: exit code 0" [ "$rc" = 0 ]
check "--plan: nothing written" nothing_written plan
check "--plan: the target unchanged" [ "$(cat "$work/target/hello.txt")" = old -a "$(find "$work/target" | wc -l)" = 3 ]
check "--plan: the file it replaces" grep -qx "Replaces: $work/target/hello.txt" "$work/plan.out"
bytes=$(find "$work/src" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
check "--plan: the space needed is the tree's bytes less the replaced file" \
    grep -qE "^Space needed: $((bytes - 3)) bytes, available: [0-9]+ bytes$" "$work/plan.out"
avail=$(sed -nE 's/^Space needed: .*available: ([0-9]+) bytes$/\1/p' "$work/plan.out")
sys_avail=$(python3 -c "import os,sys; s=os.statvfs(sys.argv[1]); print(s.f_bavail*s.f_frsize)" "$work/target")
check "--plan: the space available is the file system's (within 256 MiB)" \
    python3 -c "import sys; sys.exit(abs(int('${avail:-0}') - $sys_avail) > 256 << 20)"
# A destination that does not exist (the install would make it), one below a
# file (cannot be made), one that is a file, one that is read-only.
run plannew "$work/setup" --plan "$work/new/deeper"
check "--plan into a missing folder: exit code 0" [ "$rc" = 0 ]
check "--plan into a missing folder: said, and not made" bash -c "grep -q 'does not exist: the install would create it in $work\$' '$work/plannew.out' && [ ! -e '$work/new' ]"
run planfile "$work/setup" --plan "$work/target/hello.txt"
check "--plan onto a file: exit code 9" [ "$rc" = 9 ]
check "--plan onto a file: said" grep -q 'is not a folder' "$work/planfile.err"
run planbelow "$work/setup" --plan "$work/target/hello.txt/sub"
check "--plan below a file: exit code 9" [ "$rc" = 9 ]
mkdir -p "$work/readonly"; chmod 555 "$work/readonly"
# The superuser writes anywhere: the read-only case runs as nobody then.
as_user=()
if [ "$(id -u)" = 0 ]; then
    if command -v setpriv >/dev/null; then as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
fi
if [ "$(id -u)" != 0 ] || [ ${#as_user[@]} -gt 0 ]; then
    chmod 755 "$work/setup"
    mkdir -p "$work/run-ro"; chmod 777 "$work/run-ro"
    (cd "$work/run-ro" && "${as_user[@]}" "$work/setup" --plan "$work/readonly" >"$work/ro.out" 2>"$work/ro.err"); rc=$?
    check "--plan into a read-only folder: exit code 9" [ "$rc" = 9 ]
    check "--plan into a read-only folder: said" grep -q "$work/readonly is read-only" "$work/ro.err"
    (cd "$work/run-ro" && "${as_user[@]}" "$work/setup" --plan "$work/readonly/sub" >"$work/ro2.out" 2>"$work/ro2.err"); rc=$?
    check "--plan below a read-only folder: exit code 9" [ "$rc" = 9 ]
    check "--plan below a read-only folder: said" grep -q "cannot be created: $work/readonly is read-only" "$work/ro2.err"
else
    echo "SKIP read-only --plan: running as the superuser without setpriv"
fi

# --progress=json: a clean install, and one with an error.
run json "$work/plain-setup" --progress=json
check "json: exit code 0" [ "$rc" = 0 ]
check "json: every line parses, the files are the tree's, the end says 0" $SCHEMA "$work/json.out" 0 "$work/src" /
check "json: the files were extracted" same_tree "$work/src" "$work/run-json"
check "json: the pane's lines went to standard error" grep -q 'Extracting hello.txt' "$work/json.err"
run jsonbad "$work/bad-setup" --progress=json /s
check "json, damaged: exit code 3" [ "$rc" = 3 ]
check "json, damaged: the end says 3" $SCHEMA "$work/jsonbad.out" 3
check "json, damaged: the error event carries code 3" \
    grep -qF '{"event":"error","code":3,"message":"CRC failed in docs/deep/deeper/text.txt"}' "$work/jsonbad.out"
run jsonlist "$work/setup" --list --progress=json
check "json with --list: the end says 0, the files are the tree's" $SCHEMA "$work/jsonlist.out" 0 "$work/src" /
check "json with --list: nothing written" nothing_written jsonlist

# --log FILE after a silent run with an error.
run log "$work/bad-setup" /s --log "$work/setup.log"
check "log: exit code 3" [ "$rc" = 3 ]
T='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z'
check "log: every line has its time" bash -c "! grep -vE '^$T ' '$work/setup.log'"
check "log: starts with the run" grep -qE "^$T start install $work/bad-setup\$" "$work/setup.log"
check "log: the pane's lines" grep -qE "^$T info  Extracting hello.txt\$" "$work/setup.log"
check "log: the error with its code" grep -qE "^$T error \[3\] CRC failed in docs/deep/deeper/text.txt\$" "$work/setup.log"
check "log: ends with the exit code" bash -c "tail -1 '$work/setup.log' | grep -qE '^$T end exit code 3\$'"
in_log() { while IFS= read -r l; do grep -qF -- "  $l" "$work/setup.log" || { echo "not in the log: $l"; return 1; }; done <"$1"; }
check "log: every line the console showed" in_log "$work/log.out"
# A log in a folder that cannot be written: one warning, the same run.
run nolog "$work/plain-setup" -s "--log=$work/no/such/folder/x.log"
check "unwritable log: exit code 0 as without it" [ "$rc" = 0 ]
check "unwritable log: one warning line" [ "$(grep -c 'Warning: the log file' "$work/nolog.out")" = 1 ]
check "unwritable log: the files extracted" same_tree "$work/src" "$work/run-nolog"

# Without the switches: nothing changes (the tail still reaches the program).
printf '#!/bin/sh\nprintf "%%s|" "$@" > "%s/args"\n' "$work" >"$work/rec.sh"; chmod 755 "$work/rec.sh"
printf 'Setup="%s/rec.sh"\n' "$work" >"$work/args-script.txt"
"$VOK" sfx -q --module "$BUILD/vok-sfx" --script "$work/args-script.txt" "$work/plain.vok" "$work/args-setup"
run args "$work/args-setup" -s one --log "$work/args.log" two --progress=json
check "the tail reaches the program without the module's switches" grep -qx -- '-s|one|two|' "$work/args"
check "... and the switches worked" bash -c "[ -s '$work/args.log' ] && $SCHEMA '$work/args.out' 0"

# The progress bar: on a terminal only, never with JSON.
big="$work/big"; mkdir -p "$big"; head -c 3000000 /dev/urandom >"$big/noise.bin"
(cd "$big" && "$VOK" a -q -m0 "$work/big.vok" .) && "$VOK" sfx -q --module "$BUILD/vok-sfx" "$work/big.vok" "$work/big-setup"
pty_run() {
    python3 - "$@" <<'PY'
import os, pty, sys
out = b""
pid, fd = pty.fork()
if pid == 0:
    os.chdir(sys.argv[1])
    os.execv(sys.argv[2], sys.argv[2:])
while True:
    try:
        chunk = os.read(fd, 65536)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
os.waitpid(pid, 0)
sys.stdout.buffer.write(out)
PY
}
mkdir -p "$work/run-tty" "$work/run-ttyjson"
pty_run "$work/run-tty" "$work/big-setup" -y >"$work/tty.out"
check "terminal: a progress bar is drawn" grep -qaE '\[#+\.*\] +[0-9]+%' "$work/tty.out"
check "terminal: the bar is cleared at the end" python3 -c "import sys; sys.exit(not open(sys.argv[1], 'rb').read().endswith(b'\\r' + b' ' * 37 + b'\\r'))" "$work/tty.out"
run notty "$work/big-setup"
check "no terminal: no bar" bash -c "! grep -qa '%' '$work/notty.err'"
pty_run "$work/run-ttyjson" "$work/big-setup" -y --progress=json >"$work/ttyjson.out"
check "terminal with JSON: no bar" bash -c "! grep -qaE '\[#' '$work/ttyjson.out'"

# vok prints names with "/" too; the archive keeps "\".
"$VOK" l "$work/a.vok" >"$work/vl.out"
check "vok l: names with /" grep -q 'ünïcødé/日本/ファイル.txt' "$work/vl.out"
check "the archive keeps \\ inside" grep -qa 'docs\\deep' "$work/a.vok"
finish
