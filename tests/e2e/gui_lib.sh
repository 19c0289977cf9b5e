# Helpers for the scripts that drive the Windows module's dialogs under wine64
# (source after lib.sh and wine_env.sh):
#   build_driver           builds $DRIVER (tests/e2e/driver/gui_driver.cpp) when it is missing or older
#   drive NAME STEP...     runs the driver with a time limit; its output goes to $work/NAME.drive
#   bmp_to_png IN OUT      the driver's screenshots as PNG files
DRIVER_SRC=$top/tests/e2e/driver/gui_driver.cpp
DRIVER=$BUILD/wine-driver/gui_driver.exe
DRIVER_CXX=x86_64-w64-mingw32-g++

build_driver() {
    [ -f "$DRIVER" ] && [ "$DRIVER" -nt "$DRIVER_SRC" ] && return 0
    command -v "$DRIVER_CXX" >/dev/null || { echo "$DRIVER_CXX is missing" >&2; return 1; }
    mkdir -p "$(dirname "$DRIVER")"
    "$DRIVER_CXX" -std=c++17 -O2 -Wall -Wextra -municode -static -s -o "$DRIVER" "$DRIVER_SRC" \
        -lcomctl32 -lgdi32 -luser32
}

# drive NAME STEP...: the steps of one flow; a flow that sticks is stopped by
# the driver's own waits, and the whole run by the outer time limit.
drive() {
    local name=$1; shift
    timeout 120 "$WINE" "$DRIVER" "$@" >"$work/$name.drive" 2>&1
    local rc=$?
    [ $rc = 0 ] || { echo "---- $name: driver output"; tr -d '\r' <"$work/$name.drive" | tail -40; }
    return $rc
}

bmp_to_png() {
    python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
off, = struct.unpack_from('<I', data, 10)
w, h, _, bpp = struct.unpack_from('<iiHH', data, 18)
assert bpp == 24, 'the driver writes 24-bit pictures'
stride = (w * 3 + 3) & ~3
rows = []
for y in range(abs(h)):
    src = off + ((abs(h) - 1 - y) if h > 0 else y) * stride
    line = bytearray(data[src:src + w * 3])
    line[0::3], line[2::3] = line[2::3], line[0::3]   # BGR -> RGB
    rows.append(b'\0' + bytes(line))
def chunk(tag, body):
    return struct.pack('>I', len(body)) + tag + body + struct.pack('>I', zlib.crc32(tag + body))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, abs(h), 8, 2, 0, 0, 0)) \
    + chunk(b'IDAT', zlib.compress(b''.join(rows), 9)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
PY
}
