#!/usr/bin/env bash
# The Linux console module end to end: vok packs a tree, joins the module,
# the self-extractor runs in an empty folder and must give the tree back byte
# for byte with times and attributes, and the documented exit codes.
set -u
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d /tmp/vok-e2e.XXXXXX)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
make_sample_tree "$work/src"

for variant in "-m0" "-m0 -s" "-m1" "-m1 -s" "-m3" "-m3 -s" "-m5" "-m5 -s" "-mc" "-mc8:32 -s" "-m3 -mf-"; do
        name=$(echo "m${variant#-m}" | tr -d ' ')
        (cd "$work/src" && "$VOK" a -q $variant "$work/$name.vok" .) || { bad "$name: vok a"; continue; }
        "$VOK" sfx -q --module "$BUILD/vok-sfx" "$work/$name.vok" "$work/$name-setup" || { bad "$name: vok sfx"; continue; }
        mkdir -p "$work/run-$name"
        (cd "$work/run-$name" && "$work/$name-setup" >"$work/$name.log" 2>&1); rc=$?
        check "$name: self-extractor exits 0" [ "$rc" = 0 ]
        check "$name: tree, contents and times identical" same_tree "$work/src" "$work/run-$name"
        check "$name: read-only file stays read-only" no_write_bits "$work/run-$name/readonly.txt"
        check "$name: lines shown" grep -q 'Extracting hello.txt' "$work/$name.log"
done
check "filters pay on the sample" [ "$(stat -c %s "$work/m3.vok")" -lt "$(stat -c %s "$work/m3-mf-.vok")" ]
check "m5 is smaller than m0" [ "$(stat -c %s "$work/m5.vok")" -lt "$(stat -c %s "$work/m0.vok")" ]

# The silent switch and the command tail do not disturb the run.
mkdir -p "$work/run-silent"
(cd "$work/run-silent" && "$work/m3-setup" /s >/dev/null 2>&1); rc=$?
check "/s: exit code 0" [ "$rc" = 0 ]

# A corrupted data byte: CRC failure, the file is deleted, exit code 3.
cp "$work/m0.vok" "$work/bad.vok"
off=$(grep -abo 'line 100 of a text' "$work/bad.vok" | head -1 | cut -d: -f1)
printf 'X' | dd of="$work/bad.vok" bs=1 seek="$off" conv=notrunc 2>/dev/null
"$VOK" sfx -q --module "$BUILD/vok-sfx" "$work/bad.vok" "$work/bad-setup"
mkdir -p "$work/run-bad"
(cd "$work/run-bad" && "$work/bad-setup" >"$work/bad.log" 2>&1); rc=$?
check "damaged data: exit code 3" [ "$rc" = 3 ]
check "damaged data: CRC line" grep -q 'CRC failed in docs/deep/deeper/text.txt' "$work/bad.log"
check "damaged data: broken file deleted" [ ! -e "$work/run-bad/docs/deep/deeper/text.txt" ]
check "damaged data: other files extracted" [ -f "$work/run-bad/hello.txt" ]

# A module without an archive: nothing to extract, exit code 1 is not given
# (the module's own name has no .vok extension), no crash.
mkdir -p "$work/run-none"
(cd "$work/run-none" && "$BUILD/vok-sfx" >/dev/null 2>&1); rc=$?
check "module without archive: exit code 1 (nothing extracted)" [ "$rc" = 1 ]

# vok x/e/t and exit codes of the archiver.
"$VOK" t -q "$work/m3.vok"; check "vok t: 0" [ $? = 0 ]
"$VOK" t -q "$work/bad.vok" 2>/dev/null; check "vok t on damaged data: 3" [ $? = 3 ]
"$VOK" x -q -o "$work/x" "$work/m5-s.vok"; check "vok x -o: 0" [ $? = 0 ]
check "vok x: identical tree" same_tree "$work/src" "$work/x"
"$VOK" e -q -o "$work/e" "$work/m3.vok"; check "vok e: 0" [ $? = 0 ]
check "vok e: names without paths" [ -f "$work/e/ファイル.txt" -a -f "$work/e/text.txt" ]
"$VOK" l "$work/m3.vok" >"$work/list.txt"; check "vok l: 0" [ $? = 0 ]

# Encryption: file data (-p) and block headers too (-hp), both key derivations.
for enc in "-psecret" "-hpsecret" "-hpsecret --crypt-version=29"; do
    n=$(echo "$enc" | tr -cd 'a-z0-9')
    (cd "$work/src" && "$VOK" a -q -m3 $enc "$work/$n.vok" .); check "$enc: vok a" [ $? = 0 ]
    "$VOK" x -q -psecret -o "$work/x$n" "$work/$n.vok"; check "$enc: vok x with the password" [ $? = 0 ]
    check "$enc: identical tree" same_tree "$work/src" "$work/x$n"
    "$VOK" t -q -pwrong "$work/$n.vok" >/dev/null 2>&1 </dev/null; check "$enc: wrong password gives 3" [ $? = 3 ]
done
check "-hp hides the names" bash -c "! grep -qa 'hello.txt' '$work/hpsecret.vok'"
check "vok l: shows the Unicode name" grep -q 'ünïcødé/日本/ファイル.txt' "$work/list.txt"
"$VOK" x -q "$work/none.vok" 2>/dev/null; check "vok x on a missing archive: 6" [ $? = 6 ]
"$VOK" frobnicate 2>/dev/null; check "unknown command: 2" [ $? = 2 ]
"$VOK" --help | grep -q 'usage: vok'; check "--help" [ $? = 0 ]

# A file above 4 GiB (sparse source), stored: needs about 9 GB of free disk.
free_kb=$(df -Pk "$work" | awk 'NR==2 {print $4}')
if [ "$free_kb" -gt 10000000 ]; then
    mkdir -p "$work/big"
    truncate -s 4294967395 "$work/big/huge.bin"   # 4 GiB + 99 bytes
    printf 'tail' | dd of="$work/big/huge.bin" bs=1 seek=4294967390 conv=notrunc 2>/dev/null
    touch -d '2022-02-22 22:22:22.2222222' "$work/big/huge.bin"
    (cd "$work/big" && "$VOK" a -q -m0 "$work/big.vok" huge.bin); check "4 GiB: vok a" [ $? = 0 ]
    "$VOK" l "$work/big.vok" | grep -q '4294967395'; check "4 GiB: listed size" [ $? = 0 ]
    rm -f "$work/big.vok.tmp"
    "$VOK" x -q -o "$work/bigout" "$work/big.vok"; check "4 GiB: vok x" [ $? = 0 ]
    check "4 GiB: identical" cmp -s "$work/big/huge.bin" "$work/bigout/huge.bin"
    check "4 GiB: time" same_tree "$work/big" "$work/bigout"
    rm -rf "$work/big" "$work/bigout" "$work/big.vok"
else
    echo "SKIP 4 GiB round trip: only $((free_kb / 1024)) MiB free, about 9 GB needed"
fi
finish
