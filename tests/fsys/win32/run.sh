#!/usr/bin/env bash
# Runs the Win32 seam check (win32_seam_test.exe, built from smoke.cpp by the
# x86-64 Windows build, `make win64`) under headless wine64 in a fresh prefix.
# Exits with the check's code: 0 only when every check passed. Another check
# program of the same kind (ui_win32_test.exe) runs the same way.
#   tests/fsys/win32/run.sh [build-dir [program]]   (default: build/win64 win32_seam_test.exe)
set -u
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD=$(realpath -m "${1:-$ROOT/build/win64}")
EXE=$BUILD/${2:-win32_seam_test.exe}
. "$ROOT/tests/e2e/wine_env.sh"
if [ ! -x "$WINE" ] || [ ! -f "$EXE" ]; then
    echo "wine64 or $EXE is missing (make win64)" >&2
    exit 1
fi
work=$(mktemp -d /tmp/vok-seam.XXXXXX)
trap 'wine_stop; rm -rf "$work"' EXIT
wine_start "$work/wine" || { echo "wine prefix could not be made" >&2; exit 1; }
mkdir -p "$work/run"
(cd "$work/run" && timeout 300 "$WINE" "$EXE" >"$work/seam.log" 2>&1); rc=$?
cat "$work/seam.log"
# The last line is the check's own verdict; a run that ended early has none.
if [ "$rc" = 0 ] && ! tail -1 "$work/seam.log" | grep -q '^OK ('; then
    echo "the seam check did not finish" >&2
    rc=1
fi
exit "$rc"
