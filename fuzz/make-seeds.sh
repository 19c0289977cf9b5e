#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into a folder, one subfolder per
# target: small archives written by vok (stored, LZ, PPM, filtered, solid,
# encrypted data and headers, volumes, Unicode names, comments, stream and
# security blocks) and the raw streams our encoders write (stream_seeds).
#   fuzz/make-seeds.sh OUTDIR
# Then fold them into the kept corpora (only what adds coverage stays):
#   tools/fuzz-long.sh --merge-seeds OUTDIR
# VOK and STREAM_SEEDS name the binaries (default: build/vok or
# build/fuzz/vok, and build/fuzz/stream_seeds from `make fuzz`).
set -eu
cd "$(dirname "$0")/.."
out=${1:?usage: fuzz/make-seeds.sh OUTDIR}
VOK=${VOK:-$( [ -x build/vok ] && echo build/vok || echo build/fuzz/vok )}
STREAM_SEEDS=${STREAM_SEEDS:-build/fuzz/stream_seeds}
for b in "$VOK" "$STREAM_SEEDS"; do
    [ -x "$b" ] || { echo "missing $b (make fuzz)" >&2; exit 1; }
done
VOK=$(realpath "$VOK")
out=$(mkdir -p "$out" && realpath "$out")
work=$(mktemp -d /tmp/vok-seeds.XXXXXX)
trap 'rm -rf "$work"' EXIT

# ---- the files to pack
src=$work/src
mkdir -p "$src/dir/sub"
python3 - "$src" <<'EOF'
import math, struct, sys
d = sys.argv[1]
words = b"the decoder fills the window and the block reader walks every header "
open(f"{d}/prose.txt", "wb").write((words * 40)[:2500])
open(f"{d}/dir/table.csv", "wb").write(b"".join(b"%d;%d;%d\n" % (i, i * i % 97, i * 7) for i in range(200)))
open(f"{d}/dir/sub/runs.bin", "wb").write(bytes((i // 37) & 0xFF for i in range(3000)))
# A 24-bit bitmap, 24 x 16, a smooth gradient.
w, h = 24, 16
row = (w * 3 + 3) & ~3
pix = b"".join(b"".join(bytes([(x * 10) & 255, (y * 15) & 255, (x + y) * 5 & 255]) for x in range(w)).ljust(row, b"\0")
               for y in range(h))
open(f"{d}/pic.bmp", "wb").write(b"BM" + struct.pack("<IHHI", 54 + len(pix), 0, 0, 54) +
                                  struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pix), 2835, 2835, 0, 0) + pix)
# 16-bit PCM, mono, 8 kHz: a slowly changing tone.
samples = b"".join(struct.pack("<h", int(8000 * math.sin(i * 0.05) * (1 + i / 3000))) for i in range(1500))
open(f"{d}/tone.wav", "wb").write(b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt " +
                                   struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16) + b"data" +
                                   struct.pack("<I", len(samples)) + samples)
open(f"{d}/caf\u00e9 \u65e5\u672c.txt".encode(), "wb").write(b"unicode name\n")
EOF
printf 'Title=Seed %%sfxname%%\nPath="Seed"\nSilent=0\nText\n{\n<b>Hello</b>\n}\nSetup=app.exe /init\n' >"$work/script.txt"

# ---- archives
arc=$work/arc
mkdir -p "$arc"
a() {  # a NAME OPTIONS... : packs everything in src into NAME.vok
    local name=$1; shift
    (cd "$src" && "$VOK" a -q "$@" "$arc/$name.vok" . >/dev/null)
}
a stored -m0
a lz -m3
a lz-fastest -m1
a lz-best -m5
a ppm -mc
a ppm-order4 -mc4:1
a nofilters -mf-
a solid -s
a solid-ppm -s -mc
a crypt -ppw
a crypt29 -ppw --crypt-version=29
a crypt-headers -hppw
a names-utf8 --names=utf8
a comment -z "$work/script.txt"
a comment-stored -m0 -z "$work/script.txt"
a comment-ppm -mc -z "$work/script.txt"
a comment-crypt -hppw -z "$work/script.txt"
(cd "$src" && "$VOK" a -q -m0 -v 2k "$arc/vol.vok" . >/dev/null)
(cd "$src" && "$VOK" a -q -m3 -v 1k -vn "$arc/oldvol.vok" . >/dev/null)
python3 tests/e2e/ntfs_blocks.py "$arc/streams.vok" stream
python3 tests/e2e/ntfs_blocks.py "$arc/badnames.vok" badnames
python3 tests/e2e/ntfs_blocks.py "$arc/acl.vok" acl 010004800000000000000000000000001400000002001c000100000000001400ff011f0001010000000000050b000000

# The block reader's volume-set input: two 16-bit lengths, then up to three
# volumes one after the other.
volume_set() {  # volume_set OUT FILE1 FILE2 FILE3
    python3 - "$@" <<'EOF'
import struct, sys
parts = [open(p, "rb").read() for p in sys.argv[2:5]]
open(sys.argv[1], "wb").write(struct.pack("<HH", len(parts[0]), len(parts[1])) + b"".join(parts))
EOF
}

# ---- per target
put() {  # put TARGET FILES...
    local t=$1; shift
    mkdir -p "$out/$t"
    cp "$@" "$out/$t/"
}
all=("$arc"/*.vok)
put fuzz_block_reader "${all[@]}"
mkdir -p "$out/fuzz_block_reader"
volume_set "$out/fuzz_block_reader/volumes-part123" "$arc"/vol.part1.vok "$arc"/vol.part2.vok "$arc"/vol.part3.vok
volume_set "$out/fuzz_block_reader/volumes-old" "$arc"/oldvol.vok "$arc"/oldvol.v00 "$arc"/oldvol.v01
put fuzz_comment "$arc"/comment*.vok "$arc"/lz.vok "$arc"/crypt-headers.vok
put fuzz_lz_decode "${all[@]}"
put fuzz_ppm "$arc"/ppm*.vok "$arc"/solid-ppm.vok "$arc"/comment-ppm.vok
put fuzz_script "$work/script.txt"

# Crypt kernels: key, IV, split byte, data (a few sizes around the block).
mkdir -p "$out/fuzz_crypt"
python3 - "$out/fuzz_crypt" <<'EOF'
import sys
for n in (0, 15, 16, 17, 64, 200):
    b = bytes((i * 73 + 11) & 255 for i in range(33 + n))
    open(f"{sys.argv[1]}/crypt-{n}", "wb").write(b)
EOF

"$STREAM_SEEDS" "$out"
echo "seeds in $out:"
for d in "$out"/*/; do printf '  %-22s %3d files\n' "$(basename "$d")" "$(ls "$d" | wc -l)"; done
