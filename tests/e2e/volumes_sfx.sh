#!/usr/bin/env bash
# Volume sets end to end: a 300 MB payload split by `vok a -v 50m`, extracted
# by vok x, by the Linux module and by the Windows module under wine64 (its
# silent form); the separate reader checks what the archiver wrote. A smaller
# compressed, solid and encrypted set covers the missing middle volume (the
# console question, the silent rule), a damaged part and a cut last volume.
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine_env.sh"
WMODULE=$BUILD/win64/vok-sfx.exe
READER="python3 $top/tests/archive/independent_reader.py --volumes"
work=$(mktemp -d /tmp/vok-vol.XXXXXX)
trap 'wine_stop; chmod -R u+w "$work"; rm -rf "$work"' EXIT
have_wine=1
if [ ! -x "$WINE" ] || [ ! -f "$WMODULE" ]; then echo "SKIP wine: wine64 or the Windows module is missing"; have_wine=0; fi
[ $have_wine = 1 ] && { wine_start "$work/wine" || { bad "wine prefix"; have_wine=0; }; }

# Runs the Linux module $1 in folder $2 on a terminal, typing $3 (printf
# format) at its questions; output into $4. Returns the module's exit code.
on_terminal() {
    local exe=$1 dir=$2 input=$3 log=$4
    mkdir -p "$dir"
    (cd "$dir" && printf "$input" | script -qefc "'$exe'; echo \"rc=\$?\"" /dev/null >"$log" 2>&1)
    return "$(grep -ao 'rc=[0-9]*' "$log" | tail -1 | cut -d= -f2)"
}

# ---- 300 MB, -v 50m -------------------------------------------------------
need=$((1200 * 1024 * 1024))
avail=$(df -P -B1 "$work" | awk 'NR == 2 { print $4 }')
if [ "$avail" -lt "$need" ]; then
    echo "SKIP 300 MB volume set: $avail bytes free in $work, $need needed"
else
    big=$work/big; mkdir -p "$big/src/text"
    head -c $((120 * 1024 * 1024)) /dev/urandom > "$big/src/random.bin"
    yes 'a line of text that repeats itself in the volume test' | head -c $((100 * 1024 * 1024)) > "$big/src/text/lines.txt"
    truncate -s $((80 * 1024 * 1024)) "$big/src/sparse.bin"   # a hole: zeros, no disk
    printf 'small\n' > "$big/src/small.txt"
    (cd "$big/src" && "$VOK" a -q -m0 -v 50m "$big/set.vok" .); rc=$?
    check "300 MB: vok a -v 50m exits 0" [ "$rc" = 0 ]
    n=$(ls "$big"/set.part*.vok | wc -l)
    check "300 MB: seven volumes set.part1.vok .. set.part7.vok" [ "$n" = 7 -a -f "$big/set.part7.vok" ]
    $READER "$big/set.part1.vok" --max $((50 * 1024 * 1024)) >"$big/reader.log" 2>&1
    check "300 MB: separate reader: sizes, parts and CRCs" [ $? = 0 ]
    check "300 MB: random.bin split in three or more parts" grep -q '"name": "random.bin".*"parts": [3-9]' "$big/reader.log"

    start=$(date +%s.%N)
    "$VOK" x -q -o "$big/x" "$big/set.part1.vok"; rc=$?
    check "300 MB: vok x exits 0" [ "$rc" = 0 ]
    check "300 MB: vok x tree identical" same_tree "$big/src" "$big/x"
    rm -rf "$big/x"

    mkdir -p "$big/lin"
    for v in "$big"/set.part*.vok; do ln -s "$v" "$big/lin/"; done
    "$VOK" sfx -q --module "$BUILD/vok-sfx" "$big/set.part1.vok" "$big/lin/set.part1.exe"
    check "300 MB: sfx of the first volume" [ $? = 0 ]
    mkdir -p "$big/run"
    (cd "$big/run" && "$big/lin/set.part1.exe" >"$big/lin.log" 2>&1); rc=$?
    check "300 MB: Linux module exits 0" [ "$rc" = 0 ]
    check "300 MB: Linux module tree identical" same_tree "$big/src" "$big/run"
    check "300 MB: Linux module switched to the last volume" grep -q 'Extracting from set.part7.vok' "$big/lin.log"
    rm -rf "$big/run"

    if [ $have_wine = 1 ]; then
        mkdir -p "$big/win"
        for v in "$big"/set.part*.vok; do ln -s "$v" "$big/win/"; done
        "$VOK" sfx -q --module "$WMODULE" "$big/set.part1.vok" "$big/win/set.part1.exe"
        mkdir -p "$big/runw"
        (cd "$big/runw" && timeout 300 "$WINE" "$big/win/set.part1.exe" /S >"$big/win.log" 2>&1); rc=$?
        check "300 MB: Windows module /S exits 0" [ "$rc" = 0 ]
        check "300 MB: Windows module tree identical" same_tree "$big/src" "$big/runw"
        rm -rf "$big/runw"
    fi
    rm -rf "$big"
fi

# ---- a small compressed, solid, encrypted set ------------------------------
s=$work/small; mkdir -p "$s/src"
make_sample_tree "$s/src"
# Random data alone fills more than three 1 MiB volumes, with or without
# the corpus files the sample tree takes when they are at hand.
head -c 3500000 /dev/urandom > "$s/src/noise.bin"
(cd "$s/src" && "$VOK" a -q -m3 -s -ptopsecret -hptopsecret -v 1m "$s/enc.vok" .)
check "small: -m3 -s -hp -v 1m" [ -f "$s/enc.part4.vok" ]
"$VOK" x -q -ptopsecret -o "$s/x" "$s/enc.part1.vok"; rc=$?
check "small, encrypted: vok x exits 0" [ "$rc" = 0 ]
check "small, encrypted: tree identical" same_tree "$s/src" "$s/x"
(cd "$s/src" && "$VOK" a -q -m3 -s -v 1m "$s/set.vok" .)
"$VOK" l "$s/set.part1.vok" >"$s/list.log" 2>&1
check "small: vok l lists every entry once" [ "$(grep -c 'noise.bin' "$s/list.log")" = 1 ]
# Old-style names.
(cd "$s/src" && "$VOK" a -q -m0 -vn -v 1m "$s/old.vok" .)
check "-vn: old.vok, old.v00, old.v01" [ -f "$s/old.vok" -a -f "$s/old.v00" -a -f "$s/old.v01" ]
"$VOK" t -q "$s/old.vok"; check "-vn: vok t exits 0" [ $? = 0 ]
$READER "$s/old.vok" --max $((1024 * 1024)) >/dev/null; check "-vn: separate reader" [ $? = 0 ]
# The module must be named so that it finds the second volume.
"$VOK" sfx -q --module "$BUILD/vok-sfx" "$s/set.part1.vok" "$s/setup" 2>"$s/sfxname.log"
check "sfx refuses a first volume named setup" [ $? != 0 ]
check "sfx says which name" grep -q 'set.part1.exe' "$s/sfxname.log"
"$VOK" sfx -q --module "$BUILD/vok-sfx" "$s/set.part1.vok" "$s/set.part1.exe"

# Missing middle volume: the question on the terminal; a typed name goes on.
# (The console asks first for the destination: Enter keeps the current folder.)
mv "$s/set.part2.vok" "$s/moved.vok"
on_terminal "$s/set.part1.exe" "$s/run-ask" "\n$s/moved.vok\n$s/set.part3.vok\n" "$s/ask.log"; rc=$?
check "missing volume, answered: exit 0" [ "$rc" = 0 ]
check "missing volume, answered: the question names set.part2.vok" grep -q "Next volume is required: $s/set.part2.vok" "$s/ask.log"
check "missing volume, answered: tree identical" same_tree "$s/src" "$s/run-ask"
# Cancelled (end of input): the split file fails, nothing half-written stays.
on_terminal "$s/set.part1.exe" "$s/run-cancel" "\n\004" "$s/cancel.log"; rc=$?
check "missing volume, cancelled: exit 3 (split file)" [ "$rc" = 3 ]
check "missing volume, cancelled: text 119" grep -q 'The required volume is absent' "$s/cancel.log"
check "missing volume, cancelled: no noise.bin" [ ! -e "$s/run-cancel/noise.bin" ]
# Without a terminal vok x cannot ask: as Cancel.
"$VOK" x -q -o "$s/x-none" "$s/set.part1.vok" >"$s/none.log" 2>&1; rc=$?
check "missing volume, no terminal: exit 3" [ "$rc" = 3 ]
mv "$s/moved.vok" "$s/set.part2.vok"

# Plain stored set for the damage cases (data bytes findable in the volumes).
d=$work/dmg; mkdir -p "$d/src"
yes 'damage test line' | head -c 2500000 > "$d/src/lines.txt"
(cd "$d/src" && "$VOK" a -q -m0 -v 1m "$d/set.vok" .)
cp -r "$d" "$d-orig"
# A damaged part: 114 at the switch, then the file's CRC; code 3.
printf 'X' | dd of="$d/set.part1.vok" bs=1 seek=500000 conv=notrunc 2>/dev/null
"$VOK" x -o "$d/x" "$d/set.part1.vok" >"$d/x.log" 2>&1; rc=$?
check "damaged part: exit 3" [ "$rc" = 3 ]
check "damaged part: text 114" grep -q 'Packed data CRC failed in lines.txt' "$d/x.log"
check "damaged part: CRC failed" grep -q 'CRC failed in lines.txt' "$d/x.log"
check "damaged part: no half file" [ ! -e "$d/x/lines.txt" ]
# A cut last volume: the file fails, nothing half-written stays.
cp "$d-orig/set.part1.vok" "$d/set.part1.vok"
truncate -s 100000 "$d/set.part3.vok"
"$VOK" sfx -q --module "$BUILD/vok-sfx" "$d/set.part1.vok" "$d/set.part1.exe"
mkdir -p "$d/run"; (cd "$d/run" && "$d/set.part1.exe" >"$d/cut.log" 2>&1); rc=$?
check "cut last volume, Linux module: exit 3" [ "$rc" = 3 ]
check "cut last volume: no half file" [ ! -e "$d/run/lines.txt" ]
cp "$d-orig/set.part3.vok" "$d/set.part3.vok"
if [ $have_wine = 1 ]; then
    # The Windows module in its silent form. A missing middle volume is asked
    # for even there (the next-volume prompt belongs to the extraction, not to
    # the start dialog); that flow is driven in wine_gui_sfx.sh.
    mkdir -p "$d/w" "$d/runw"
    "$VOK" sfx -q --module "$WMODULE" "$d/set.part1.vok" "$d/w/set.part1.exe"
    ln -s "$d/set.part3.vok" "$d/w/"
    ln -s "$d/set.part2.vok" "$d/w/"
    rm -rf "$d/runw"; mkdir -p "$d/runw"
    (cd "$d/runw" && timeout 120 "$WINE" "$d/w/set.part1.exe" /S >"$d/w2.log" 2>&1); rc=$?
    check "wine /S, whole set: exit 0" [ "$rc" = 0 ]
    check "wine /S, whole set: identical" same_tree "$d/src" "$d/runw"
fi
finish
