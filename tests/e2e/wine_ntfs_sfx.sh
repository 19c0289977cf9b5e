#!/usr/bin/env bash
# NTFS extras on the Windows side under wine64, as far as wine has them:
# security descriptors are restored by vok.exe x and the Windows module and
# stored by vok.exe a -ac (wine keeps only what the file's mode can say); streams (wine has none: its
# volumes do not report named streams) are counted in one line and never
# become files beside the extracted one; stream names that would leave their
# file and descriptors that are cut short or too big change only the exit code;
# vok.exe x keeps or replaces existing files by -o- / -o+.
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine_env.sh"
MODULE=$BUILD/win64/vok-sfx.exe
WVOK=$BUILD/win64/vok.exe
BLOCKS="python3 $(dirname "$0")/ntfs_blocks.py"
if [ ! -x "$WINE" ] || [ ! -f "$WVOK" ] || [ ! -f "$MODULE" ]; then
    echo "wine64 or the Windows build is missing"; bad "setup"; finish; exit 1
fi
work=$(mktemp -d /tmp/vok-wine-ntfs.XXXXXX)
trap 'wine_stop; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
wine_start "$work/wine" || { bad "wine prefix"; finish; exit 1; }

# vok.exe x in a fresh folder: "$work/NAME", its output in NAME.log, the exit code in $rc.
wx() {
    local name=$1 archive=$2
    mkdir -p "$work/$name"
    (cd "$work/$name" && timeout 120 "$WINE" "$WVOK" x "$(winpath "$archive")" >"$work/$name.log" 2>&1); rc=$?
}
only_files() { [ "$(cd "$1" && ls -A | tr '\n' ' ')" = "$2" ]; }

# Owner and group BUILTIN\Administrators, a DACL that lets Everyone read and
# execute: not what wine gives a new file.
SD=01000480140000002400000000000000340000000102000000000005200000002002000001020000000000052000000020020000
SD=${SD}02001c000100000000001400a900120001010000000000010000000000
$BLOCKS "$work/acl.vok" acl "$SD"
wx acl "$work/acl.vok"
check "descriptor: exit code 0" [ "$rc" = 0 ]
check "descriptor: files intact" cmp -s <(cat "$work/acl/f.txt" "$work/acl/g.txt") <(printf 'main\nnext\n')
# Wine keeps no owner or group; it turns the DACL into the file's mode, which
# shows that the descriptor reached the system: read and execute for all.
check "descriptor: applied (wine's mode of the DACL)" [ "$(stat -c %A "$work/acl/f.txt")" = "-r-xr-xr-x" ]
check "descriptor: the next file keeps its own" [ "$(stat -c %A "$work/acl/g.txt")" = "-rw-r--r--" ]

"$VOK" sfx -q --module "$MODULE" "$work/acl.vok" "$work/acl-setup.exe"
# /S: the dialog would wait for Install under the headless X server.
mkdir -p "$work/aclsfx"
(cd "$work/aclsfx" && timeout 120 "$WINE" "$work/acl-setup.exe" /S >/dev/null 2>&1); rc=$?
check "module: descriptor restored, exit code 0" [ "$rc" = 0 ]
check "module: descriptor applied" [ "$(stat -c %A "$work/aclsfx/f.txt")" = "-r-xr-xr-x" ]

# vok.exe a -ac and x: the descriptor travels with the file (as far as wine
# maps it: the mode of the file the first descriptor made read-only), where
# a plain entry would get the default one.
mkdir -p "$work/rtsrc" && cp -p "$work/acl/f.txt" "$work/rtsrc/r.txt"
(cd "$work/rtsrc" && timeout 120 "$WINE" "$WVOK" a -q -ac -m3 "$(winpath "$work/rt.vok")" r.txt >/dev/null 2>&1)
check "vok.exe a -ac: a descriptor block stored" \
    bash -c "python3 '$(dirname "$0")/../archive/independent_reader.py' '$work/rt.vok' | grep -c '\"name\": \"ACL\"' >/dev/null"
wx rt "$work/rt.vok"
check "vok.exe a -ac then x: exit code 0" [ "$rc" = 0 ]
check "vok.exe a -ac then x: same access" [ "$(stat -c %A "$work/rt/r.txt")" = "$(stat -c %A "$work/rtsrc/r.txt")" ]

# Descriptors that are cut short, 1 MiB of junk, or a whole descriptor
# followed by junk up to 1 MiB (more than any descriptor can hold: not even
# read): code 1, the system is not given them, files intact.
for kind in cut junk padded; do
    case $kind in
        cut) bad_sd=${SD:0:60}; want=1 ;;
        junk) bad_sd=5a+1048576; want=1 ;;
        padded) bad_sd=$SD+1048576; want=1 ;;
    esac
    $BLOCKS "$work/sd-$kind.vok" acl "$bad_sd"
    wx "sd-$kind" "$work/sd-$kind.vok"
    check "descriptor $kind: exit code $want" [ "$rc" = "$want" ]
    check "descriptor $kind: files intact" only_files "$work/sd-$kind" "f.txt g.txt "
done
check "descriptor padded: not applied" [ "$(stat -c %A "$work/sd-padded/f.txt")" = "-rw-r--r--" ]

# Streams: wine's volumes have none, so a stream is counted, not written as a
# file "f.txt:info" beside f.txt.
$BLOCKS "$work/stm.vok" stream
wx stm "$work/stm.vok"
check "stream: exit code 0" [ "$rc" = 0 ]
check "stream: counted in one line" grep -q '^1 alternate data streams not restored' "$work/stm.log"
check "stream: nothing beside the file" only_files "$work/stm" "f.txt g.txt "
$BLOCKS "$work/badnames.vok" badnames
wx badnames "$work/badnames.vok"
check "bad stream names: nothing written outside or beside" only_files "$work/badnames" "f.txt g.txt "
check "bad stream names: nothing outside the destination" [ ! -e "$work/escaped" ]
check "bad stream names: files intact" cmp -s "$work/badnames/f.txt" <(printf 'main\n')

# vok.exe x over an existing file: -o- keeps it, -o+ replaces it; without
# either and without a terminal it is kept and one line says so.
for sw in -o- none -o+; do
    mkdir -p "$work/ow$sw" && printf 'old\n' >"$work/ow$sw/f.txt"
    args=(x); [ "$sw" != none ] && args+=("$sw")
    (cd "$work/ow$sw" && timeout 120 "$WINE" "$WVOK" "${args[@]}" "$(winpath "$work/stm.vok")" \
        >"$work/ow$sw.log" 2>&1 </dev/null); rc=$?
    want=old; [ "$sw" = -o+ ] && want=main
    check "vok.exe x $sw: f.txt is the $want one" [ "$(cat "$work/ow$sw/f.txt")" = "$want" ]
    check "vok.exe x $sw: exit code 0" [ "$rc" = 0 ]
    noted=no; grep -q 'existing files are kept' "$work/ow$sw.log" && noted=yes
    check "vok.exe x $sw: kept files said only without a switch" [ "$noted" = "$([ "$sw" = none ] && echo yes || echo no)" ]
done

# vok.exe a -os where the system lists no streams stores none.
mkdir -p "$work/os" && printf 'x\n' >"$work/os/h.txt"
(cd "$work/os" && timeout 120 "$WINE" "$WVOK" a -q -os -m0 "$(winpath "$work/os.vok")" h.txt >/dev/null 2>&1); rc=$?
check "vok.exe a -os: exit code 0" [ "$rc" = 0 ]
check "vok.exe a -os: no stream blocks where wine lists none" \
    bash -c "! python3 '$(dirname "$0")/../archive/independent_reader.py' '$work/os.vok' | grep -q '\"stream\"'"
finish
