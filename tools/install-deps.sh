#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine.
# Only missing packages are installed; a machine that has everything does nothing.
set -euo pipefail
# The tests' outside references (oracles): python3, openssl, 7zz (package
# 7zip) and sha1sum (coreutils); zlib is linked into the test programs.
# bc and time: bench/ppm_sizes.sh (make bench).
pkgs=(cmake ninja-build g++ clang libclang-rt-14-dev llvm libgtest-dev libbenchmark-dev zlib1g-dev liblzma-dev
      libssl-dev openssl xz-utils python3 7zip coreutils
      bc time
      mingw-w64 g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine64 fonts-wine xvfb
      osslsigncode groff-base)   # signing in tests/e2e/signed_sfx.sh; the man page check in guide_sfx.sh
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  # wine64 only: the 32-bit loader cannot run on these kernels, and `wine` would pull it in.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# Under `make test` a missing oracle fails its tests (VOK_REQUIRE_ORACLES):
# say so here already when a package did not bring its program.
for p in python3 openssl 7zz sha1sum; do
  command -v "$p" >/dev/null || { echo "install-deps: $p is still missing" >&2; exit 1; }
done
