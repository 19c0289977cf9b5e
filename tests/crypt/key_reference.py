#!/usr/bin/env python3
"""Reference key derivation for test_crypt, written apart from the C++ code.

Each input line: <units> <salt> <mode>
  units: password UTF-16 units as comma-separated hex ("" is written "-")
  salt:  16 hex digits, or "-" for none
  mode:  "plain" (ordinary SHA-1) or "overwrite" (the older variant)
Each output line: <key hex> <iv hex>

The overwriting variant hashes exactly the bytes it is given, so its digest
is computed here with hashlib as well; what differs is that every whole
64-byte block compressed straight from the caller's buffer is left holding
the last sixteen words of its message schedule (little-endian). That is
modelled below in pure Python. The schedule is linear over GF(2), so the
block -> tail map is built once from 512 basis vectors into per-byte tables.
"""
import hashlib
import struct
import sys

ROUNDS = 0x40000
IV_STEP = ROUNDS // 16


def rotl1(x):
    return ((x << 1) | (x >> 31)) & 0xFFFFFFFF


def schedule_tail(block):
    """W[64..79] of a 64-byte block, as 64 bytes of little-endian words."""
    w = list(struct.unpack(">16I", block))
    for t in range(16, 80):
        w.append(rotl1(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16]))
    return struct.pack("<16I", *w[64:])


def build_tables():
    # tail(x ^ y) == tail(x) ^ tail(y): one table of 256 entries per byte position.
    tables = []
    for pos in range(64):
        cols = []
        for bit in range(8):
            block = bytearray(64)
            block[pos] = 1 << bit
            cols.append(int.from_bytes(schedule_tail(bytes(block)), "little"))
        table = [0] * 256
        for b in range(1, 256):
            low = (b & -b).bit_length() - 1
            table[b] = table[b & (b - 1)] ^ cols[low]
        tables.append(table)
    return tables


TABLES = None
COUNTERS = [i.to_bytes(3, "little") for i in range(ROUNDS)]


def fast_tail(block):
    acc = 0
    for pos, b in enumerate(block):
        if b:
            acc ^= TABLES[pos][b]
    return acc.to_bytes(64, "little")


def derive(units, salt, overwrite):
    units = units[:127]
    raw = bytearray(b"".join(u.to_bytes(2, "little") for u in units))
    if salt is not None:
        raw += salt
    n = len(raw)
    h = hashlib.sha1()
    update = h.update
    iv = bytearray(16)
    if overwrite:
        total = 0
        for i in range(ROUNDS):
            update(raw)
            j = total % 64
            if j + n >= 64:
                off = 64 - j
                while off + 64 <= n:
                    raw[off:off + 64] = fast_tail(raw[off:off + 64])
                    off += 64
            update(COUNTERS[i])
            total += n + 3
            if i % IV_STEP == 0:
                iv[i // IV_STEP] = h.copy().digest()[19]
    else:
        fixed = bytes(raw)
        for start in range(0, ROUNDS, IV_STEP):
            update(fixed)
            update(COUNTERS[start])
            iv[start // IV_STEP] = h.copy().digest()[19]
            for i in range(start + 1, start + IV_STEP):
                update(fixed)
                update(COUNTERS[i])
    d = h.digest()
    key = b"".join(d[4 * k:4 * k + 4][::-1] for k in range(4))
    return key, bytes(iv)


def main():
    global TABLES
    assert schedule_tail(bytes(64)) == bytes(64)
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        units = [] if parts[0] == "-" else [int(u, 16) for u in parts[0].split(",")]
        salt = None if parts[1] == "-" else bytes.fromhex(parts[1])
        overwrite = parts[2] == "overwrite"
        if overwrite and TABLES is None:
            TABLES = build_tables()
        key, iv = derive(units, salt, overwrite)
        print(key.hex(), iv.hex(), flush=True)


if __name__ == "__main__":
    main()
