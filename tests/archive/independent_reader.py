#!/usr/bin/env python3
"""A second, separate reader of the archive block format, used to check what
the archive writer produces. It shares no code with the C++ reader.

usage: independent_reader.py ARCHIVE  -> one JSON object per line:
  {"type": 116, "name": ..., "flags": ..., "size": ..., "packed": ..., "crc_ok": bool,
   "data_crc_ok": bool, "mtime": [dos, plus_second, fraction], "attr": ...}
Service blocks (type 122) add "stream" (an STM block's stream name), "service_data"
(other header bytes after the name, hex), and "text" (CMT) or "data" (hex) of a
stored, unencrypted data area.
Exits 1 when a block checksum does not match or the layout is inconsistent.

usage: independent_reader.py --volumes FIRST [--max SIZE] [--extract DIR]
  reads a volume set from its first volume: follows the end blocks that say
  more volumes follow, names the next volume by the archive block's naming
  style, joins the data areas of split entries and checks each part's CRC
  (a part that goes on carries the CRC of its own data area), the flags of
  every part and volume, and with --max that no volume is larger. Prints one
  JSON object per entry: {"name", "size", "packed", "parts", "data_crc_ok",
  "part_crcs_ok"}; --extract writes the stored, unencrypted files below DIR."""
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


def next_name(path, numbered):
    """The next volume's file name, from the name part only."""
    folder, _, name = path.rpartition("/")
    stem, dot, ext = name.rpartition(".")
    if not dot:
        stem, ext = name, "vok"
    if ext.lower() in ("", "exe", "sfx"):
        ext = "vok"
    name = stem + "." + ext
    if numbered:
        digits = [i for i, c in enumerate(name) if c.isdigit()]
        if not digits:
            return None
        # The last number, unless the dotted part it ends holds an earlier
        # number after a dot of the name (name.part1of3 counts the 1).
        p = q = digits[-1]
        while q >= 0 and name[q].isdigit():
            q -= 1
        k = q
        while k >= 0 and name[k] != ".":
            if name[k].isdigit():
                if "." in name[:k]:
                    p = k
                break
            k -= 1
        start = p
        while start > 0 and name[start - 1].isdigit():
            start -= 1
        name = name[:start] + str(int(name[start:p + 1]) + 1).zfill(p + 1 - start) + name[p + 1:]
    else:
        ext = name[len(stem) + 1:]
        if len(ext) >= 3 and ext[1:3].isdigit():
            n = int(ext[1:3]) + 1
            first = ext[0]
            if n == 100:
                n = 0
                first = "A" if first == "9" else chr(ord(first) + 1)
            ext = first + "%02d" % n + ext[3:]
        else:
            ext = ext[:1] + "00"
        name = stem + "." + ext
    return (folder + "/" if folder else "") + name


def volumes(first, max_size, extract_to):
    import os
    ok = True
    path, index, entries, current = first, 0, [], None
    while path:
        data = open(path, "rb").read()
        if max_size and len(data) > max_size and index > 0:
            print("%s: %d bytes, more than %d" % (path, len(data), max_size), file=sys.stderr)
            ok = False
        start = data.find(MARKER)
        pos = start + 7
        crc, btype, aflags, size = struct.unpack_from("<HBHH", data, pos)
        ok = ok and btype == 0x73 and (zlib.crc32(data[pos + 2:pos + size]) & 0xFFFF) == crc
        ok = ok and bool(aflags & 0x0001) and bool(aflags & 0x0100) == (index == 0)
        if aflags & 0x0080:
            print("encrypted headers are not read here", file=sys.stderr)
            return 1
        numbered = bool(aflags & 0x0010)
        pos += size
        more = False
        while pos + 7 <= len(data):
            crc, btype, flags, size = struct.unpack_from("<HBHH", data, pos)
            head = data[pos:pos + size]
            if (zlib.crc32(head[2:]) & 0xFFFF) != crc:
                print("%s: block at %d: bad checksum" % (path, pos), file=sys.stderr)
                ok = False
            if btype == 0x7B:
                more = bool(flags & 0x0001)
                break
            (pack, unp, _h, fcrc, _t, _v, method, nlen, _a) = struct.unpack_from("<IIBIIBBHI", head, 7)
            off = 32
            if flags & 0x0100:
                ph, uh = struct.unpack_from("<II", head, 32)
                pack, unp, off = pack | ph << 32, unp | uh << 32, 40
            name = head[off:off + nlen]
            body = data[pos + size:pos + size + pack]
            if btype == 0x74:
                if flags & 0x0001:
                    # A continuation: the same entry, begun in the previous volume.
                    if not current or current["raw"] != name or current["size"] != unp:
                        print("%s: continuation without its beginning" % path, file=sys.stderr)
                        ok = False
                        current = None
                else:
                    if current:
                        print("entry %r never ended" % current["name"], file=sys.stderr)
                        ok = False
                    z = name.find(b"\0")
                    shown = name[:z] if z >= 0 else name
                    current = {"name": shown.decode("utf-8", "replace"), "raw": name, "size": unp, "packed": 0,
                               "parts": 0, "crc": 0, "part_crcs_ok": True, "stored": method == 0x30 and not flags & 4}
                if current:
                    current["parts"] += 1
                    current["packed"] += len(body)
                    current["crc"] = zlib.crc32(body, current["crc"])
                    if flags & 0x0002:
                        current["part_crcs_ok"] &= (zlib.crc32(body) & 0xFFFFFFFF) == fcrc
                    if extract_to and current["stored"] and not flags & 0x00E0 == 0x00E0:
                        out = os.path.join(extract_to, current["name"].replace("\\", "/"))
                        os.makedirs(os.path.dirname(out) or ".", exist_ok=True)
                        with open(out, "ab" if flags & 0x0001 else "wb") as f:
                            f.write(body)
                    if not flags & 0x0002:
                        current["data_crc_ok"] = (current["crc"] & 0xFFFFFFFF) == fcrc if current["stored"] else None
                        rec = {k: current[k] for k in ("name", "size", "packed", "parts", "data_crc_ok", "part_crcs_ok")}
                        print(json.dumps(rec, ensure_ascii=False, sort_keys=True))
                        ok = ok and rec["part_crcs_ok"] and rec["data_crc_ok"] is not False
                        current = None
            pos += size + pack
        index += 1
        path = next_name(path, numbered) if more else None
    if current:
        print("the last entry goes on beyond the last volume", file=sys.stderr)
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    if sys.argv[1] == "--volumes":
        args = sys.argv[2:]
        first = args[0]
        max_size = int(args[args.index("--max") + 1]) if "--max" in args else 0
        extract_to = args[args.index("--extract") + 1] if "--extract" in args else None
        sys.exit(volumes(first, max_size, extract_to))
    sys.exit(main(sys.argv[1]))
