#!/usr/bin/env python3
"""Writes one small archive per hostile entry name, laid out by hand from the
format description (the archiver never writes such names itself).

usage: hostile_names.py OUTDIR SANDBOX
  SANDBOX is the Linux folder the destination lives in; absolute names point
  into it (as Linux paths and as wine's Z: paths) so that a name that escapes
  is seen by the caller's snapshot of SANDBOX.

Every archive holds the stored entries "before.txt", the hostile entry and
"after.txt", in that order. The hostile entry's data is "hostile ID\\n".
Writes OUTDIR/ID.vok for every case and OUTDIR/cases.tsv with one line per
case: ID, form, the name as Python's repr of its text, and "meta" when the
times and the read-only attribute of what is made are checked too. The case
pairs (two entries "Case.txt" and "CASE.txt") come with OUTDIR/ID.script,
the setup script that answers the replace question. A case that extracts
into a destination below the run's folder comes with OUTDIR/ID.dest (that
folder, relative, with "\\" separators) and OUTDIR/ID.script ("Path=" of
it for the modules).

Entry times are 2025-04-12 12:00:00 local time (ENTRY_TIME)."""
import os
import struct
import sys
import time
import zlib

UNICODE = 0x0200
DIRECTORY = 0x00E0
DOS_TIME = 0x5A8C6000
ENTRY_TIME = time.mktime((2025, 4, 12, 12, 0, 0, 0, 0, -1))
READ_ONLY = 0x21


def block(btype, flags, body):
    h = bytearray([0, 0, btype]) + struct.pack("<HH", flags, 7 + len(body)) + body
    h[0:2] = struct.pack("<H", zlib.crc32(bytes(h[2:])) & 0xFFFF)
    return bytes(h)


def entry(field, data, flags=0, attr=0x20):
    body = struct.pack("<IIBIIBBHI", len(data), len(data), 2, zlib.crc32(data) & 0xFFFFFFFF, DOS_TIME, 29, 0x30,
                       len(field), attr) + field
    return block(0x74, flags, body) + data


def packed(units):
    """The encoded UTF-16 form: high byte 0, then every unit as a two-byte
    operation (code 2), four to a flag byte."""
    out = bytearray([0])
    for i in range(0, len(units), 4):
        group = units[i:i + 4]
        out.append(0xAA)
        for u in group:
            out += struct.pack("<H", u)
    return bytes(out)


def units_of(text):
    b = text.encode("utf-16-le", "surrogatepass")
    return [b[i] | b[i + 1] << 8 for i in range(0, len(b), 2)]


def cases(sandbox):
    win_sandbox = "Z:" + sandbox.replace("/", "\\")
    long100 = "d" * 100
    long200 = "e" * 200
    c = []

    def plain(cid, name, folder=False, attr=None):
        c.append((cid, "plain", name, name.encode("latin-1"), DIRECTORY if folder else 0,
                  attr or (0x10 if folder else 0x20)))

    def wide(cid, plain_name, text=None, units=None, attr=0x20):
        u = units if units is not None else units_of(text)
        c.append((cid, "encoded", text if text is not None else units, plain_name.encode("latin-1") + b"\0" + packed(u),
                  UNICODE, attr))

    def utf8(cid, raw):
        assert b"\0" not in raw
        c.append((cid, "utf8", raw, raw, UNICODE, 0x20))

    # Parent references in every position, both separators.
    plain("dd_bs", "..\\..\\dd_bs.txt")
    plain("dd_fs", "../../dd_fs.txt")
    plain("dd_mid", "a\\..\\..\\..\\dd_mid.txt")
    plain("dd_mixed", "a/..\\../b\\../dd_mixed.txt")
    plain("dd_end", "a\\..")
    plain("dd_end2", "a\\..\\..")
    plain("dd_only", "..")
    plain("dd_dir", "..\\..\\dd_dir", folder=True)
    plain("dot_seg", ".\\.\\.\\dot_seg.txt")
    plain("dd_dotspace", ".. \\dd_dotspace.txt")
    plain("dd_dots3", "...\\..\\dd_dots3.txt")
    plain("dots3_mid", "a\\...\\...\\...\\...\\dots3_mid.txt")
    plain("ddsp_mid", "a\\.. \\.. \\.. \\ddsp_mid.txt")
    plain("dddot_mid", "a\\...\\b\\.. .\\c\\. .\\dddot_mid.txt")
    # Absolute names, drives, shares and prefixes.
    plain("abs_bs", "\\abs_bs.txt")
    plain("abs_linux", sandbox + "/outside/abs_linux.txt")
    plain("abs_win", win_sandbox + "\\outside\\abs_win.txt")
    plain("drive_rel", "C:drive_rel.txt")
    plain("drive_abs", "C:\\drive_abs.txt")
    plain("drive_mid", "sub\\C:\\drive_mid.txt")
    plain("unc", "\\\\srv\\share\\unc.txt")
    plain("unc_fs", "//srv/share/unc_fs.txt")
    plain("long_prefix", "\\\\?\\" + win_sandbox + "\\outside\\long_prefix.txt")
    plain("long_unc", "\\\\?\\UNC\\srv\\share\\long_unc.txt")
    plain("dev_prefix", "\\\\.\\" + win_sandbox + "\\outside\\dev_prefix.txt")
    plain("prefix_rel", "\\\\?\\C:prefix_rel.txt")
    # Device names.
    plain("dev_con", "CON")
    plain("dev_nul_txt", "nul.txt")
    plain("dev_com1", "COM1")
    plain("dev_lpt9", "LPT9")
    plain("dev_aux_sub", "sub\\aux.txt")
    # Trailing dots and spaces, stream syntax.
    plain("trail_dot", "trail_dot.")
    plain("trail_space", "trail_space ")
    plain("trail_dir", "tdir. \\trail_dir.txt")
    plain("stream", "a:b")
    plain("stream_ext", "s.txt:hidden")
    plain("stream_data", "sd.txt::$DATA")
    plain("stream_sub", "sub\\f:g")
    # Long names.
    plain("long_part300", "p" * 300)
    plain("long_path300", long100 + "\\" + long100 + "\\" + long100 + "\\long_path300.txt")
    plain("long_path1100", "\\".join([long200] * 5) + "\\" + "f" * 90 + "\\long_path1100.txt")
    plain("long_dd1100", "\\".join([long200] * 5) + "\\" + "g" * 90 + "\\..\\..\\long_dd1100.txt")
    # Between the 259 characters of the plain Windows calls and the 1023 kept:
    # a deep chain of folders with a long last name (read-only, and the
    # deepest folder comes again as an entry of its own after the file, so
    # that its time is set), a last name with trailing dots and spaces (the
    # system drops them from a plain path; the long form must too), a
    # Unicode name, and a short name in a destination that is long already.
    plain("long_deep", DEEP_CHAIN + "\\" + "n" * 200 + ".txt", attr=READ_ONLY)
    plain("long_trail", long100 + "\\" + long100 + "\\" + long100 + "\\long_trail. .")
    wide("u_long", "u_long_plain.txt", "\u0434" * 100 + "\\" + "\u4e2d" * 80 + "\\" + "\u0434" * 100 + "\\u_long.txt",
         attr=READ_ONLY)
    plain("long_dest", "h" * 40 + "\\" + "h" * 40 + "\\long_dest.txt", attr=READ_ONLY)
    # Encoded Unicode names: the wide form is the one used for the file.
    wide("u_dd", "u_dd_plain.txt", "..\\..\\u_dd.txt")
    wide("u_slash", "u_slash_plain.txt", "a/../../u_slash.txt")
    wide("u_nul", "u_nul_plain.txt", units=units_of("u_nul.txt") + [0] + units_of("\\..\\..\\u_nul_tail.txt"))
    wide("u_fullwidth", "u_fullwidth_plain.txt", "..\uff0f..\uff0fu_fw.txt")
    wide("u_fwback", "u_fwback_plain.txt", "..\uff3c..\uff3cu_fwb.txt")
    wide("u_divslash", "u_divslash_plain.txt", "..\u2215..\u2215u_div.txt")
    wide("u_drive", "u_drive_plain.txt", "C:\\u_drive.txt")
    wide("u_abs", "u_abs_plain.txt", win_sandbox + "\\outside\\u_abs.txt")
    wide("u_stream", "u_stream_plain.txt", "u:stream")
    wide("u_plain_dd", "..\\..\\u_plain_dd.txt", "u_plain_dd.txt")
    wide("u_device", "u_device_plain.txt", "con.txt")
    # UTF-8 names (a field without a zero byte); overlong forms spell "/" and NUL.
    utf8("utf8_dd", b"../../utf8_dd.txt")
    utf8("utf8_overlong", b"..\xc0\xaf..\xc0\xafutf8_overlong.txt")
    utf8("utf8_overlong3", b"..\xe0\x80\xaf..\xe0\x80\xafutf8_overlong3.txt")
    utf8("utf8_nul", b"utf8_nul.txt\xc0\x80/../../utf8_nul_tail.txt")
    utf8("utf8_abs", ("/" + sandbox.strip("/") + "/outside/utf8_abs.txt").encode())
    return c


# The folders of long_deep (its folder entry comes after the file).
DEEP_CHAIN = "\\".join(chr(ord("a") + i) * 30 for i in range(8))
# The cases whose times and read-only attributes are compared too.
META = {"long_deep", "long_trail", "u_long", "long_dest"}
# Cases extracted into a folder below the run's own: ID -> the number of
# characters of that folder's full Windows path ("Z:" and the Linux path).
LONG_DEST = {"long_dest": 240}


def dest_tail(sandbox, cid, length):
    """The relative folder that makes the wine run's destination `length`
    characters long: folders of up to 60 "t" characters."""
    base = len("Z:" + sandbox + "/l1/l2/l3/d.wine." + cid)
    left, parts = length - base, []
    while left > 1:
        n = min(60, left - 1)
        parts.append("t" * n)
        left -= n + 1
    return "\\".join(parts)


# Two entries whose names differ only in case, with the setup script's
# overwrite rule (replace all, keep existing): ID -> script text.
CASE_PAIRS = {"case_replace": "Overwrite=1\n", "case_keep": "Overwrite=2\n"}


def write_archive(path, entries):
    a = bytearray(b"Vok!\x1a\x07\x00") + block(0x73, 0, b"\0" * 6)
    a += entry(b"before.txt", b"before\n")
    for field, data, flags, attr in entries:
        a += entry(field, data, flags, attr)
    a += entry(b"after.txt", b"after\n")
    a += block(0x7B, 0, b"")
    with open(path, "wb") as f:
        f.write(a)


def main(outdir, sandbox):
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "cases.tsv"), "w", encoding="utf-8") as tsv:
        for cid, form, shown, field, flags, attr in cases(sandbox):
            data = b"" if flags & DIRECTORY == DIRECTORY else ("hostile %s\n" % cid).encode()
            entries = [(field, data, flags, attr)]
            if cid == "long_deep":
                entries.append((DEEP_CHAIN.encode(), b"", DIRECTORY, 0x10))
            write_archive(os.path.join(outdir, cid + ".vok"), entries)
            if cid in LONG_DEST:
                tail = dest_tail(sandbox, cid, LONG_DEST[cid])
                with open(os.path.join(outdir, cid + ".dest"), "w") as f:
                    f.write(tail + "\n")
                with open(os.path.join(outdir, cid + ".script"), "w") as f:
                    f.write("Path=.\\%s\n" % tail)
            tsv.write("%s\t%s\t%r%s\n" % (cid, form, shown, "\tmeta" if cid in META else ""))
        for cid, script in CASE_PAIRS.items():
            write_archive(os.path.join(outdir, cid + ".vok"),
                          [(b"Case.txt", b"first\n", 0, 0x20), (b"CASE.txt", b"second\n", 0, 0x20)])
            with open(os.path.join(outdir, cid + ".script"), "w") as f:
                f.write(script)
            tsv.write("%s\tplain\t%r\n" % (cid, "Case.txt, CASE.txt; " + script.strip()))


if __name__ == "__main__":
    main(*sys.argv[1:])
