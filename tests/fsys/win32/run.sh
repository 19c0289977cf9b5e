#!/bin/sh
# Builds the Win32 seam check against a Windows build of the core library and
# runs it under wine. Usage: run.sh [build-dir] (default: build-fsys-w64).
set -e
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=${1:-$ROOT/build-fsys-w64}
WINE=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
if [ ! -f "$BUILD/libvokcore.a" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" >/dev/null
fi
cmake --build "$BUILD" --target vokcore
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
x86_64-w64-mingw32-g++ -std=c++20 -O1 -Wall -Wextra -Werror -I"$ROOT/src" "$ROOT/tests/fsys/win32/smoke.cpp" \
  "$BUILD/libvokcore.a" -static -o "$OUT/smoke.exe" \
  -ladvapi32 -lshell32 -lole32 -luser32 -lgdi32 -lcomctl32 -lcomdlg32 -loleaut32 -luuid
WINEDEBUG=-all "$WINE" "$OUT/smoke.exe"
