# Helpers for the end-to-end scripts: pass/fail counting and tree comparison.
# Each script prints "N passed, N failed" and exits non-zero on any failure.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${BUILD:-$top/build}
VOK=$BUILD/vok
pass=0; fail=0
ok()   { pass=$((pass + 1)); echo "PASS $*"; }
bad()  { fail=$((fail + 1)); echo "FAIL $*"; }
check() { local name=$1; shift; if "$@"; then ok "$name"; else bad "$name"; fi; }
finish() { echo "$pass passed, $fail failed"; [ "$fail" = 0 ]; }

# Same files, same contents, same modification times (to 100 ns), same
# emptiness of folders.
same_tree() {
    local a=$1 b=$2
    diff -r "$a" "$b" >/dev/null || { diff -r "$a" "$b" | head -5; return 1; }
    local la lb
    la=$(cd "$a" && find . -type f -printf '%P %TY-%Tm-%Td %TH:%TM:%TS\n' | sed -E 's/([0-9]{2}\.[0-9]{7})[0-9]*/\1/' | sort)
    lb=$(cd "$b" && find . -type f -printf '%P %TY-%Tm-%Td %TH:%TM:%TS\n' | sed -E 's/([0-9]{2}\.[0-9]{7})[0-9]*/\1/' | sort)
    [ "$la" = "$lb" ] || { diff <(echo "$la") <(echo "$lb") | head -5; return 1; }
    la=$(cd "$a" && find . -type d | sort); lb=$(cd "$b" && find . -type d | sort)
    [ "$la" = "$lb" ]
}

# A tree with non-ASCII names, nested and empty folders, empty files,
# sub-second times, a read-only file, text and binary data.
make_sample_tree() {
    local d=$1
    mkdir -p "$d/docs/deep/deeper" "$d/empty folder" "$d/ünïcødé/日本"
    printf 'hello\n' > "$d/hello.txt"
    : > "$d/empty.bin"
    cp "$top/README.md" "$d/docs/readme.md"
    for i in $(seq 1 200); do echo "line $i of a text that repeats itself $((i % 13))"; done > "$d/docs/deep/deeper/text.txt"
    head -c 70000 /dev/urandom > "$d/random.bin"
    printf 'grüße\n' > "$d/ünïcødé/grüße.txt"
    printf 'ファイル\n' > "$d/ünïcødé/日本/ファイル.txt"
    printf 'ro\n' > "$d/readonly.txt"; chmod a-w "$d/readonly.txt"
    # Executables and an image, so that the data filters have work.
    corpus=$top/../shared/corpus
    if [ -d "$corpus" ]; then
        mkdir -p "$d/bin"
        cp "$corpus/pe64-regedit.exe" "$corpus/pe32-nsis-stub-lzma.exe" "$d/bin/" 2>/dev/null
    fi
    python3 - "$d/picture.bmp" <<'PY'
import struct, sys
w, h = 211, 97
row = (w * 3 + 3) & ~3
pixels = bytearray()
for y in range(h):
    line = bytearray()
    for x in range(w):
        line += bytes(((x * 3 + y) & 255, (x * y // 7) & 255, (200 - y + x // 3) & 255))
    pixels += line + bytes(row - len(line))
hdr = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(hdr + info + pixels)
PY
    touch -d '2019-07-01 10:20:30.123456789' "$d/hello.txt"
    touch -d '2001-02-03 04:05:06.5' "$d/docs/deep/deeper/text.txt"
    touch -d '2020-12-31 23:59:59.9999999' "$d/ünïcødé/grüße.txt"
}

no_write_bits() { ! stat -c %A "$1" | grep -q w; }
