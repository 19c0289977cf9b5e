#!/usr/bin/env bash
# Write failures of the Linux console module end to end.
#  - A destination that fills up in the middle of a file (a 2 MiB tmpfs):
#    without a terminal the Retry/Cancel question is answered Cancel, the run
#    ends with 5 and the line "Write error in the file ... Probably the disk is
#    full", the half-written file is deleted, the files before it stay intact
#    and nothing after it is written. On a terminal the question is asked:
#    Cancel gives the same end; Retry after space was freed writes the whole
#    failed block again and the file comes out identical.
#  - A read-only destination (a tmpfs mounted read-only: the tests run as
#    root, who ignores permission bits) and a file that cannot be opened for
#    writing (a folder in its place; an immutable file where chattr works):
#    the files cannot be created, "Cannot create ..." and exit code 9, the
#    other files are extracted.
# Mounting needs root; without it the script says so and skips.
set -u
. "$(dirname "$0")/lib.sh"
MODULE=$BUILD/vok-sfx
if [ ! -x "$MODULE" ] || [ ! -x "$VOK" ]; then
    echo "build/vok-sfx or build/vok is missing (make host)"; bad "setup"; finish; exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vok-diskfull.XXXXXX")
mounts=()
immutable=()
cleanup() {
    local f m
    for f in "${immutable[@]}"; do chattr -i "$f" 2>/dev/null; done
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
# mount_tmpfs DIR OPTIONS: a fresh tmpfs on DIR, unmounted when the script ends.
mount_tmpfs() {
    mkdir -p "$1"
    mount -t tmpfs -o "$2" vok-test "$1" 2>/dev/null || return 1
    mounts+=("$1")
}
if [ "$(id -u)" != 0 ] || ! mount_tmpfs "$work/probe" size=64k; then
    echo "SKIP disk full and read-only destinations: mounting a tmpfs needs root and permission to mount"
    finish; exit 0
fi

# ---- The payload: a text, a 3 MiB file that cannot fit, a last file --------
# Named so that the solid order (by extension, then name) keeps them in this order.
mkdir -p "$work/src"
for i in $(seq 1 4000); do echo "line $i of the first file, which must arrive intact $((i % 11))"; done > "$work/src/first.txt"
python3 "$here/gen_data.py" text "$work/src/huge.txt" $((3 << 20)) 5
printf 'the last file\n' > "$work/src/last.txt"
# variant name | archiver options
variants=(
    "stored|-m0"
    "lz|-m3"
    "solid|-m3 -s"
    "ppm|-mc8:16"
)
for v in "${variants[@]}"; do
    name=${v%%|*}; opts=${v#*|}
    (cd "$work/src" && "$VOK" a -q $opts "$work/$name.vok" first.txt huge.txt last.txt) || bad "$name: vok a"
    "$VOK" sfx -q --module "$MODULE" "$work/$name.vok" "$work/$name-setup" || bad "$name: vok sfx"
done
order=$("$VOK" l "$work/stored.vok" | grep -oE '(first\.txt|huge\.txt|last\.txt)' | tr '\n' ' ')
check "the archive holds first.txt, huge.txt, last.txt in this order" [ "$order" = "first.txt huge.txt last.txt " ]

# Files below DIR, sorted, one line.
listing() { (cd "$1" && find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' '); }
same_text() { [ "$1" = "$2" ] || { echo "expected '$2', got '$1'"; return 1; }; }
err_line() { grep -qxF -- "$2" "$1" || { echo "no line '$2' in:"; sed 's/^/    /' "$1" | head -20; return 1; }; }
write_error="Write error in the file huge.txt. Probably the disk is full"

# ---- The disk fills up in the middle of huge.txt, nobody to ask --------------
for v in "${variants[@]}"; do
    name=${v%%|*}
    d=$work/full-$name
    mount_tmpfs "$d" size=2m || { bad "$name: mount a 2 MiB tmpfs"; continue; }
    (cd "$d" && timeout 60 "$work/$name-setup" </dev/null >"$work/$name.out" 2>"$work/$name.err"); rc=$?
    check "$name, disk full: exit code 5" [ "$rc" = 5 ]
    check "$name, disk full: the question, answered Cancel without a terminal" \
        err_line "$work/$name.err" "Error: $write_error"
    check "$name, disk full: the error line" err_line "$work/$name.err" "$write_error"
    check "$name, disk full: the half-written file deleted, nothing after it" same_text "$(listing "$d")" "first.txt "
    check "$name, disk full: the file before it intact" cmp -s "$work/src/first.txt" "$d/first.txt"
    # What the tmpfs holds now is first.txt and no more.
    check "$name, disk full: the space is free again" \
        [ "$(df -Pk "$d" | awk 'NR==2 {print $3}')" -le $(( $(stat -c %s "$work/src/first.txt") / 1024 + 8 )) ]
done

# ---- On a terminal the question is asked -----------------------------------
# tty_case NAME FILLER_KIB ANSWERS: huge.txt meets a full disk on the tmpfs
# $work/tty-NAME (mounted by the caller) holding a filler file; ANSWERS, one letter per question: r (Retry), R
# (Retry after deleting the filler), c (Cancel). Prints the exit code and the
# number of questions; the transcript goes to $work/NAME.tty.
tty_case() {
    local d=$work/tty-$1
    head -c $(($2 << 10)) /dev/zero > "$d/filler"
    python3 - "$work/lz-setup" "$d" "$3" "$work/$1.tty" "$here" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[5])
from pty_session import Session
setup, dest, answers, transcript = sys.argv[1:5]
s = Session([setup], cwd=dest)
questions = 0
pos = 0
while True:
    m = s.expect(rb"Destination folder \[[^\]\n]*\]: |\[r\]etry \[C\]ancel: ", timeout=30, start=pos)
    if not m:
        break
    pos = m.end()
    if m.group(0).startswith(b"Destination"):
        s.send("\n")
        continue
    a = answers[questions] if questions < len(answers) else "c"
    questions += 1
    if a == "R":
        os.remove(os.path.join(dest, "filler"))
    s.send(("r" if a in "rR" else "c") + "\n")
code = s.wait(60)
open(transcript, "w").write(s.text())
print(code, questions)
PY
}
if command -v python3 >/dev/null; then
    d=$work/tty-cancel
    mount_tmpfs "$d" size=2m || bad "mount a tmpfs for the terminal case cancel"
    read -r rc asked < <(tty_case cancel 256 c)
    check "terminal, Cancel: exit code 5" same_text "$rc" 5
    check "terminal, Cancel: asked once" same_text "$asked" 1
    check "terminal, Cancel: the error line" grep -qF "$write_error" "$work/cancel.tty"
    check "terminal, Cancel: the half-written file deleted" same_text "$(listing "$d")" "filler first.txt "

    d=$work/tty-retry
    mount_tmpfs "$d" size=4m || bad "mount a tmpfs for the terminal case retry"
    read -r rc asked < <(tty_case retry 2048 R)
    check "terminal, Retry after freeing space: exit code 0" same_text "$rc" 0
    check "terminal, Retry after freeing space: asked once" same_text "$asked" 1
    check "terminal, Retry: huge.txt identical (the failed block written again, once)" cmp "$work/src/huge.txt" "$d/huge.txt"
    check "terminal, Retry: every file there" same_text "$(listing "$d")" "first.txt huge.txt last.txt "
    check "terminal, Retry: first.txt intact" cmp -s "$work/src/first.txt" "$d/first.txt"

    d=$work/tty-again
    mount_tmpfs "$d" size=2m || bad "mount a tmpfs for the terminal case again"
    read -r rc asked < <(tty_case again 256 rrc)
    check "terminal, Retry on a disk still full: asked again, then Cancel gives 5" same_text "$rc $asked" "5 3"
    check "terminal, Retry then Cancel: the half-written file deleted" same_text "$(listing "$d")" "filler first.txt "
else
    echo "SKIP the terminal question: python3 is missing"
fi

# ---- A read-only destination ------------------------------------------------
d=$work/readonly
if mount_tmpfs "$d" ro,size=1m; then
    (cd "$d" && timeout 60 "$work/lz-setup" </dev/null >"$work/ro.out" 2>"$work/ro.err"); rc=$?
    check "read-only destination: exit code 9" [ "$rc" = 9 ]
    check "read-only destination: Cannot create first.txt" err_line "$work/ro.err" "Cannot create first.txt"
    check "read-only destination: Cannot create huge.txt" err_line "$work/ro.err" "Cannot create huge.txt"
    check "read-only destination: nothing written" same_text "$(listing "$d")" ""
else
    bad "read-only destination: mount a read-only tmpfs"
fi

# ---- A file that cannot be opened for writing --------------------------------
# A folder where huge.txt goes: even root cannot open it for writing. -y makes
# the module replace existing files without asking.
d=$work/folder-in-place
mkdir -p "$d/huge.txt/inside"
(cd "$d" && timeout 60 "$work/lz-setup" -y </dev/null >"$work/dir.out" 2>"$work/dir.err"); rc=$?
check "folder in place of huge.txt: exit code 9" [ "$rc" = 9 ]
check "folder in place of huge.txt: Cannot create huge.txt" err_line "$work/dir.err" "Cannot create huge.txt"
check "folder in place of huge.txt: the folder kept" [ -d "$d/huge.txt/inside" ]
check "folder in place of huge.txt: the other files extracted" \
    bash -c "cmp -s '$work/src/first.txt' '$d/first.txt' && cmp -s '$work/src/last.txt' '$d/last.txt'"
# An immutable file (chattr +i; root cannot write it either), where the file
# system supports the flag.
d=$work/immutable
mkdir -p "$d"
printf 'old\n' > "$d/huge.txt"
if chattr +i "$d/huge.txt" 2>/dev/null; then
    immutable+=("$d/huge.txt")
    (cd "$d" && timeout 60 "$work/lz-setup" -y </dev/null >"$work/imm.out" 2>"$work/imm.err"); rc=$?
    check "immutable huge.txt: exit code 9" [ "$rc" = 9 ]
    check "immutable huge.txt: Cannot create huge.txt" err_line "$work/imm.err" "Cannot create huge.txt"
    check "immutable huge.txt: left as it was" same_text "$(cat "$d/huge.txt")" "old"
    check "immutable huge.txt: the other files extracted" cmp -s "$work/src/last.txt" "$d/last.txt"
else
    echo "SKIP immutable file: chattr +i is not supported here"
fi
finish
