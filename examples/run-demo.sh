#!/usr/bin/env bash
# The demo: packs examples/payload into a self-extractor for Linux (and one for
# Windows), runs the Linux one in a fresh folder and shows what came out.
#   examples/run-demo.sh [--catalog]
# With --catalog the self-extractors carry the German message catalog
# (examples/catalog-de.txt) and are written to build/demo-de.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build/demo
catalog=()
if [ "${1:-}" = --catalog ]; then
    out=$top/build/demo-de
    catalog=(--catalog "$top/examples/catalog-de.txt")
fi
rm -rf "$out"; mkdir -p "$out/run"
cd "$top/examples/payload"
"$top/build/vok" a -m5 -s -z "$top/examples/setup-script.txt" "$out/demo.vok" .
"$top/build/vok" l "$out/demo.vok"
"$top/build/vok" sfx --module linux "${catalog[@]}" "$out/demo.vok" "$out/demo-setup"
"$top/build/vok" sfx --module win32 "${catalog[@]}" "$out/demo.vok" "$out/demo-setup-win32.exe"
"$top/build/vok" sfx --module win64 "${catalog[@]}" "$out/demo.vok" "$out/demo-setup-win64.exe"
echo
echo "---- running $out/demo-setup in $out/run"
cd "$out/run" && "$out/demo-setup"; rc=$?
echo "---- exit code $rc; extracted:"
find "$out/run" -type f | sed "s|$out/run/||" | sort
if diff -r "$top/examples/payload" "$out/run" >/dev/null; then
    echo "---- the extracted tree is identical to examples/payload"
else
    echo "---- the extracted tree DIFFERS from examples/payload"; exit 1
fi
exit $rc
