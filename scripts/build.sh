#!/usr/bin/env bash
# Builds Corvo for the given architectures (default: x86_64 i686) into $BUILD_ROOT/<arch>.
# Set CORVO_SKIP_SETUP=1 to skip scripts/setup.sh (for repeated builds on a prepared machine).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_ROOT="${BUILD_ROOT:-$ROOT/build}"
ARCHES=("$@")
[ "${#ARCHES[@]}" -gt 0 ] || ARCHES=(x86_64 i686)

if [ "${CORVO_SKIP_SETUP:-0}" != "1" ]; then bash "$ROOT/scripts/setup.sh"; fi

for arch in "${ARCHES[@]}"; do
  dir="$BUILD_ROOT/$arch"
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-$arch.cmake" >/dev/null
  fi
  echo "build: $arch"
  cmake --build "$dir" -- -k 0 ${CORVO_TARGETS:-}
done
