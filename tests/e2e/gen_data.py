"""Payloads for the end-to-end scripts and the benchmarks, the same bytes for
the same arguments:
  gen_data.py text PATH BYTES SEED     words and numbers (coders work on it
                                       quickly; a context model keeps growing)
  gen_data.py noise PATH BYTES SEED    bytes that do not compress
  gen_data.py bitmap PATH WIDTH HEIGHT a 24-bit bitmap (the image filter)
  gen_data.py sound PATH SECONDS SEED  16-bit stereo PCM (the audio filter)"""
import math
import random
import struct
import sys

WORDS = ("setup module archive folder file block data window model filter memory header "
         "cancel disk write the of a and to in").split() + ["\n"]


def text(n, seed):
    r = random.Random(seed)
    out, k = [], 0
    while k < n:
        w = r.choice(WORDS) + " " + (str(r.randrange(1 << 20)) if r.random() < 0.25 else "")
        out.append(w)
        k += len(w)
    return "".join(out)[:n].encode()


def bitmap(w, h):
    pixels = bytearray()
    for y in range(h):
        for x in range(w):
            pixels += bytes(((x + y) & 255, (x * y >> 6) & 255, (x ^ y) & 255))
    hdr = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return hdr + info + pixels


def sound(seconds, seed):
    r = random.Random(seed)
    rate = 44100
    samples = bytearray()
    for i in range(int(rate * seconds)):
        v = int(12000 * math.sin(i * 0.031) + 3000 * math.sin(i * 0.0071) + r.randrange(-200, 200))
        samples += struct.pack("<hh", v, -v // 2)
    fmt = struct.pack("<4sIHHIIHH", b"fmt ", 16, 1, 2, rate, rate * 4, 4, 16)
    return (struct.pack("<4sI4s", b"RIFF", 4 + len(fmt) + 8 + len(samples), b"WAVE") + fmt +
            struct.pack("<4sI", b"data", len(samples)) + samples)


def main(kind, path, a, b):
    if kind == "text":
        data = text(int(a), int(b))
    elif kind == "noise":
        data = random.Random(int(b)).randbytes(int(a))
    elif kind == "bitmap":
        data = bitmap(int(a), int(b))
    elif kind == "sound":
        data = sound(float(a), int(b))
    else:
        sys.exit(__doc__)
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
