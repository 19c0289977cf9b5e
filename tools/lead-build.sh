#!/usr/bin/env bash
# Builds the committed tree plus the given uncommitted paths in a private copy,
# so that a change can be built while other work in the same tree is half done.
#   tools/lead-build.sh TARGET [PATH...]
set -euo pipefail
top=$(git rev-parse --show-toplevel)
snap=${SNAP_DIR:-/work/snap}
target=$1; shift
mkdir -p "$snap/src"
rm -rf "$snap/src.new"; mkdir -p "$snap/src.new"
git -C "$top" archive HEAD | tar -x -C "$snap/src.new"
for p in "$@"; do
  [ -e "$top/$p" ] || continue
  rm -rf "$snap/src.new/$p"
  mkdir -p "$snap/src.new/$(dirname "$p")"
  cp -a "$top/$p" "$snap/src.new/$(dirname "$p")/"
done
# Keep timestamps of unchanged files so the build stays incremental.
rsync -a --checksum --delete "$snap/src.new/" "$snap/src/" 2>/dev/null || { rm -rf "$snap/src"; mv "$snap/src.new" "$snap/src"; }
[ -f "$snap/build/build.ninja" ] || cmake -S "$snap/src" -B "$snap/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOK_TESTS=ON >/dev/null
cmake --build "$snap/build" --target $target
