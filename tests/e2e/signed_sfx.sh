#!/usr/bin/env bash
# Signed self-extractors: the Windows module (x86-64) with its archive behind
# it, signed with osslsigncode and a certificate made here with openssl, still
# extracts under wine64 (exit code 0, identical tree) and its signature holds.
# What signing changes is checked byte by byte from the PE layout: the
# checksum and the certificate-table entry of the header, then zero padding to
# a multiple of 8 and the certificate table behind the archive - nothing the
# marker search, the catalog search or the archive's blocks look at. The
# signed digest covers the archive: one changed archive byte fails the check.
# Archives that end without an end block (hand-built here, and a first volume
# whose end block was cut off) get one from `vok sfx`, so the reader stops
# before the padding and the certificate.
set -u
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine_env.sh"
MODULE=$BUILD/win64/vok-sfx.exe
if [ ! -x "$WINE" ] || [ ! -f "$MODULE" ]; then
    echo "wine64 or the Windows module is missing"; bad "setup"; finish; exit 1
fi
for tool in osslsigncode openssl; do
    if ! command -v $tool >/dev/null; then
        if [ "${VOK_REQUIRE_ORACLES:-0}" = 1 ]; then bad "$tool is missing (make deps)"; finish; exit 1; fi
        echo "SKIP signed self-extractors: $tool is missing (make deps installs it)"; exit 0
    fi
done
work=$(mktemp -d /tmp/vok-signed.XXXXXX)
trap 'wine_stop; chmod -R u+w "$work"; rm -rf "$work"' EXIT

# A key and a self-signed code-signing certificate of this run only.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
    -subj "/CN=Vok signing test" -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=digitalSignature" \
    >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log"; bad "openssl: test certificate"; finish; exit 1; }
sign() { osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 -n "Vok test" -in "$1" -out "$2" >"$work/sign.log" 2>&1; }
verify() { osslsigncode verify -in "$1" -CAfile "$work/cert.pem" >"$work/verify.log" 2>&1; }

# Reads the PE header of the signed file $2 and compares it with the unsigned
# $1: only the checksum and the certificate-table entry differ before the
# unsigned end; then zeros up to the table, which starts on a multiple of 8
# and ends the file.
python_layout() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
plain, signed = (open(p, "rb").read() for p in sys.argv[1:3])
pe = struct.unpack_from("<I", signed, 0x3C)[0]
opt = pe + 24
magic = struct.unpack_from("<H", signed, opt)[0]
assert magic == 0x20B, "not a PE32+ image"
checksum_at = opt + 64
cert_entry = opt + 112 + 4 * 8          # data directory 4: the certificate table
cert_off, cert_len = struct.unpack_from("<II", signed, cert_entry)
errors = []
if cert_off % 8: errors.append("table at %d, not a multiple of 8" % cert_off)
if cert_off + cert_len != len(signed): errors.append("table does not end the file")
if cert_off < len(plain): errors.append("table inside the unsigned bytes")
if signed[len(plain):cert_off].strip(b"\0"): errors.append("padding not zero")
changed = [i for i in range(len(plain)) if plain[i] != signed[i]]
allowed = set(range(checksum_at, checksum_at + 4)) | set(range(cert_entry, cert_entry + 8))
if not set(changed) <= allowed: errors.append("bytes changed outside the header fields: %s" % changed[:8])
rev, kind = struct.unpack_from("<HH", signed, cert_off + 4)
if (rev, kind) != (0x200, 2): errors.append("not a PKCS#7 certificate entry")
print("padding %d, table %d bytes at %d" % (cert_off - len(plain), cert_len, cert_off))
if errors: sys.exit("; ".join(errors))
PY
}

# A stored archive built by hand from the format description: marker, archive
# block, one file block and its data, and no end block.
hand_archive() {
    python3 - "$1" <<'PY'
import struct, sys, zlib
def block(typ, flags, body):
    size = 7 + len(body)
    rest = struct.pack("<BHH", typ, flags, size) + body
    return struct.pack("<H", zlib.crc32(rest) & 0xFFFF) + rest
data = b"written by hand, no end block behind me\n"
name = b"hand.txt"
dos_time = (44 << 25) | (6 << 21) | (1 << 16) | (12 << 11) | (30 << 5)     # 2024-06-01 12:30:00
file_fields = struct.pack("<IIBIIBBHI", len(data), len(data), 2, zlib.crc32(data), dos_time, 29, 0x30,
                          len(name), 0x20) + name
archive = b"Vok!\x1a\x07\x00" + block(0x73, 0, struct.pack("<HI", 0, 0)) + block(0x74, 0x8000, file_fields) + data
open(sys.argv[1], "wb").write(archive)
PY
}

wine_start "$work/wine" || { bad "wine prefix"; finish; exit 1; }
make_sample_tree "$work/src"
mkdir -p "$work/hand-src"
printf 'written by hand, no end block behind me\n' > "$work/hand-src/hand.txt"
touch -d '2024-06-01 12:30:00' "$work/hand-src/hand.txt"
(cd "$work/src" && "$VOK" a -q -m3 "$work/m3.vok" .) || bad "vok a -m3"
(cd "$work/src" && "$VOK" a -q -m5 -s "$work/solid.vok" .) || bad "vok a -m5 -s"
hand_archive "$work/hand.vok" || bad "hand-built archive"
# A first volume whose end block (7 plain bytes, more volumes follow) is cut
# off: its last entry continues in the next volume.
mkdir -p "$work/vol"
(cd "$work/src" && "$VOK" a -q -m0 -v 60k "$work/vol/set.part1.vok" .) || bad "vok a -v 60k"
python3 - "$work/vol/set.part1.vok" <<'PY' || bad "cut the first volume's end block"
import struct, sys, zlib
p = sys.argv[1]
d = open(p, "rb").read()
crc, typ, flags, size = struct.unpack("<HBHH", d[-7:])
assert (typ, flags, size) == (0x7B, 1, 7) and crc == zlib.crc32(d[-5:]) & 0xFFFF, "no plain end block at the end"
open(p, "wb").write(d[:-7])
PY

# name | archive | vok sfx options | tree it must give
cases=(
    "-m3|$work/m3.vok||$work/src"
    "-m5 -s with the German catalog|$work/solid.vok|--catalog $top/examples/catalog-de.txt|$work/src"
    "hand-built, no end block|$work/hand.vok||$work/hand-src"
    "first volume without its end block|$work/vol/set.part1.vok||$work/src"
)
i=0
for entry in "${cases[@]}"; do
    IFS='|' read -r what arc opts tree <<<"$entry"
    i=$((i + 1))
    # The unsigned program in a folder of its own, under the same name (a
    # first volume's program must be named after it).
    case $arc in */vol/*) exe=$work/vol/set.part1.exe ;; *) exe=$work/case$i.exe ;; esac
    mkdir -p "$work/plain$i"; plain=$work/plain$i/$(basename "$exe")
    "$VOK" sfx --module "$MODULE" $opts "$arc" "$plain" >"$work/sfx.log" 2>&1
    if [ $? != 0 ]; then cat "$work/sfx.log"; bad "$what: vok sfx"; continue; fi
    case $what in
        *"no end block"*|*"without its end block"*)
            check "$what: vok sfx says it added an end block" grep -q 'had no end block' "$work/sfx.log"
            python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(d[-5:] != bytes([0x7B, int(sys.argv[2]), 0, 7, 0]))' \
                "$plain" "$(case $what in *volume*) echo 1 ;; *) echo 0 ;; esac)"
            check "$what: the end block behind it (more volumes: only for the volume)" [ $? = 0 ] ;;
        *) check "$what: vok sfx leaves the archive as it is" \
               cmp -s "$arc" <(tail -c "$(stat -c %s "$arc")" "$plain") ;;
    esac
    sign "$plain" "$exe" || { cat "$work/sign.log"; bad "$what: osslsigncode sign"; continue; }
    verify "$exe"; check "$what: osslsigncode verify passes" [ $? = 0 ]
    check "$what: signing changes the header fields and appends the table, nothing else" python_layout "$plain" "$exe"
    "$VOK" t -q "$exe"; check "$what: vok t of the signed program: 0" [ $? = 0 ]
    mkdir -p "$work/run$i"
    (cd "$work/run$i" && timeout 120 "$WINE" "$exe" /S >"$work/run$i.log" 2>&1); rc=$?
    check "$what: signed, extracted under wine64: exit code 0" [ "$rc" = 0 ]
    check "$what: identical tree" same_tree "$tree" "$work/run$i"
done
check "German catalog read from the signed program" grep -q 'Entpacke hello.txt' "$work/run2.log"

# Encrypted block headers: the end block is encrypted too, and the padding
# and the table behind it are not read (vok t reads as the module does; the
# module itself would ask for the password in a dialog).
(cd "$work/src" && "$VOK" a -q -m3 -hpsecret "$work/hp.vok" .) || bad "vok a -hp"
mkdir -p "$work/plain-hp"
"$VOK" sfx -q --module "$MODULE" "$work/hp.vok" "$work/plain-hp/hp.exe" || bad "-hp: vok sfx"
check "-hp: vok sfx leaves the archive as it is" cmp -s "$work/hp.vok" <(tail -c "$(stat -c %s "$work/hp.vok")" "$work/plain-hp/hp.exe")
sign "$work/plain-hp/hp.exe" "$work/hp.exe" || { cat "$work/sign.log"; bad "-hp: osslsigncode sign"; }
verify "$work/hp.exe"; check "-hp: osslsigncode verify passes" [ $? = 0 ]
"$VOK" t -q -psecret "$work/hp.exe"; check "-hp: vok t -p of the signed program: 0" [ $? = 0 ]
"$VOK" x -q -psecret -o "$work/run-hp" "$work/hp.exe"; check "-hp: vok x -p of the signed program: 0" [ $? = 0 ]
check "-hp: identical tree" same_tree "$work/src" "$work/run-hp"

# The signed digest covers the module, the archive and its end block: one
# changed byte anywhere there fails the check; the copy is otherwise intact.
size=$(stat -c %s "$work/plain1/case1.exe")
module_size=$(stat -c %s "$MODULE")
for at in 4096 $((module_size + 100)) $((size / 2 + module_size / 2)) $((size - 3)); do
    cp "$work/case1.exe" "$work/tampered.exe"
    python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(int(sys.argv[2])); b = f.read(1); f.seek(-1, 1); f.write(bytes([b[0] ^ 0x40]))' \
        "$work/tampered.exe" "$at"
    verify "$work/tampered.exe"
    check "one byte changed at $at of $size: osslsigncode verify fails" [ $? != 0 ]
    check "one byte changed at $at: the digest mismatch is named" grep -q MISMATCH "$work/verify.log"
done
finish
