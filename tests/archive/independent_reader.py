#!/usr/bin/env python3
"""A second, separate reader of the archive block format, used to check what
the archive writer produces. It shares no code with the C++ reader.

usage: independent_reader.py ARCHIVE  -> one JSON object per line:
  {"type": 116, "name": ..., "flags": ..., "size": ..., "packed": ..., "crc_ok": bool,
   "data_crc_ok": bool, "mtime": [dos, plus_second, fraction], "attr": ...}
Service blocks (type 122) add "stream" (an STM block's stream name), "service_data"
(other header bytes after the name, hex), and "text" (CMT) or "data" (hex) of a
stored, unencrypted data area.
Exits 1 when a block checksum does not match or the layout is inconsistent."""
import json
import struct
import sys
import zlib

MARKER = bytes([0x56, 0x6F, 0x6B, 0x21, 0x1A, 0x07, 0x00])


def packed_name(plain: bytes, enc: bytes) -> str:
    if not enc:
        return ""
    high = enc[0]
    pos, out, flags, bits = 1, [], 0, 0
    field = plain + b"\0" + enc

    def at(i):
        return enc[i] if i < len(enc) else 0

    while pos < len(enc) and len(out) < 1024:
        if bits == 0:
            flags, pos, bits = enc[pos], pos + 1, 8
        code = flags >> 6
        if code == 0:
            out.append(at(pos)); pos += 1
        elif code == 1:
            out.append((high << 8) + at(pos)); pos += 1
        elif code == 2:
            out.append(at(pos) + (at(pos + 1) << 8)); pos += 2
        else:
            n = at(pos); pos += 1
            if n & 0x80:
                c = at(pos); pos += 1
                for _ in range((n & 0x7F) + 2):
                    j = len(out)
                    out.append((high << 8) + ((field[j] if j < len(field) else 0) + c & 0xFF))
            else:
                for _ in range(n + 2):
                    j = len(out)
                    out.append(field[j] if j < len(field) else 0)
        flags = (flags << 2) & 0xFF
        bits -= 2
    units = out[:1023]
    if 0 in units:
        units = units[:units.index(0)]
    return struct.pack("<%dH" % len(units), *units).decode("utf-16-le", "surrogatepass")


def main(path):
    data = open(path, "rb").read()
    start = data.find(MARKER)
    if start < 0:
        print("no marker", file=sys.stderr)
        return 1
    pos = start + 7
    ok = True
    while pos + 7 <= len(data):
        crc, btype, flags, size = struct.unpack_from("<HBHH", data, pos)
        head = data[pos:pos + size]
        crc_ok = (zlib.crc32(head[2:]) & 0xFFFF) == crc
        ok = ok and crc_ok
        rec = {"type": btype, "flags": flags, "crc_ok": crc_ok, "header_size": size}
        nxt = pos + size
        if btype in (0x74, 0x7A):
            (pack_lo, unp_lo, host, fcrc, ftime, ver, method, nlen, attr) = struct.unpack_from("<IIBIIBBHI", head, 7)
            off = 32
            pack_hi = unp_hi = 0
            if flags & 0x0100:
                pack_hi, unp_hi = struct.unpack_from("<II", head, 32)
                off = 40
            raw = head[off:off + nlen]
            off += nlen
            if flags & 0x0200 and btype == 0x74:
                if b"\0" in raw:
                    z = raw.index(b"\0")
                    name = packed_name(raw[:z], raw[z + 1:])
                else:
                    name = raw.decode("utf-8")
            else:
                name = raw.decode("cp437")
            if btype == 0x7A:
                # Service data: what the header holds between the name and the salt.
                end = size - (8 if flags & 0x0400 else 0)
                sdata = head[off:end]
                off = max(off, end)
                if name == "STM":
                    rec["stream"] = sdata[:len(sdata) // 2 * 2].decode("utf-16-le", "surrogatepass")
                elif sdata:
                    rec["service_data"] = sdata.hex()
            if flags & 0x0400:
                off += 8
            mtime = [ftime, False, 0]
            if flags & 0x1000:
                (tflags,) = struct.unpack_from("<H", head, off)
                off += 2
                for i in range(4):
                    g = (tflags >> (12 - 4 * i)) & 15
                    if not g & 8:
                        continue
                    base = ftime
                    if i > 0:
                        (base,) = struct.unpack_from("<I", head, off)
                        off += 4
                    n = g & 3
                    frac = 0
                    for j in range(n):
                        frac |= head[off + j] << (8 * (j + 3 - n))
                    off += n
                    if i == 0:
                        mtime = [base, bool(g & 4), frac]
            if off != size:
                print("header size %d but fields end at %d" % (size, off), file=sys.stderr)
                ok = False
            packed = pack_lo | pack_hi << 32
            body = data[nxt:nxt + packed] if packed < (1 << 31) else None
            rec.update(name=name, size=unp_lo | unp_hi << 32, packed=packed, attr=attr, host=host, version=ver,
                       method=method, mtime=mtime, content_crc=fcrc)
            if body is not None and method == 0x30 and not flags & 0x0004:
                rec["data_crc_ok"] = (zlib.crc32(body) & 0xFFFFFFFF) == fcrc
                if btype == 0x7A and name == "CMT":
                    rec["text"] = body.decode("latin-1")
                elif btype == 0x7A:
                    rec["data"] = body.hex()
            nxt += packed
        print(json.dumps(rec, ensure_ascii=False, sort_keys=True))
        if btype == 0x7B:
            break
        pos = nxt
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
