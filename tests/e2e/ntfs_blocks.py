#!/usr/bin/env python3
"""Writes small archives with security and stream blocks laid out by hand from
the format description, for the end-to-end runs of the Windows side.

usage: ntfs_blocks.py OUT KIND [HEX]
  KIND stream   f.txt with the stream ":info", then g.txt
  KIND badnames f.txt with streams whose names would leave the file, then g.txt
  KIND acl HEX[+SIZE]  f.txt with the descriptor HEX (hex bytes; with +SIZE followed by
                the byte 0x5A up to SIZE bytes), then g.txt"""
import struct
import sys
import zlib


def block(btype, flags, body):
    h = bytearray([0, 0, btype]) + struct.pack("<HH", flags, 7 + len(body)) + body
    h[0:2] = struct.pack("<H", zlib.crc32(bytes(h[2:])) & 0xFFFF)
    return bytes(h)


def entry(btype, name, data, tail=b"", attr=0x20):
    body = struct.pack("<IIBIIBBHI", len(data), len(data), 2, zlib.crc32(data) & 0xFFFFFFFF, 0x5A8C6000, 29, 0x30,
                       len(name), attr) + name + tail
    return block(btype, 0, body) + data


def stream(name, data):
    return entry(0x7A, b"STM", data, name.encode("utf-16-le"), attr=0)


def main(out, kind, arg=None):
    a = bytearray(b"Vok!\x1a\x07\x00") + block(0x73, 0, b"\0" * 6)
    a += entry(0x74, b"f.txt", b"main\n")
    if kind == "stream":
        a += stream(":info", b"stream content\n")
    elif kind == "badnames":
        for name in [":..\\..\\escaped", ":/escaped", "escaped", "::$DATA", ":x:$INDEX_ALLOCATION", ":..",
                     ":" + "y" * 2000]:
            a += stream(name, b"bad\n")
    elif kind == "acl":
        hexpart, _, size = arg.partition("+")
        sd = bytes.fromhex(hexpart)
        if size:
            sd += b"\x5a" * (int(size) - len(sd))
        a += entry(0x7A, b"ACL", sd, attr=0)
    a += entry(0x74, b"g.txt", b"next\n")
    a += block(0x7B, 0, b"")
    open(out, "wb").write(a)


if __name__ == "__main__":
    main(*sys.argv[1:])
