#!/usr/bin/env bash
# Builds the proxy core library's platform-free part natively (optimised, no sanitizers) into
# $BUILD_ROOT/bench and runs the extraction benchmark: a 100,000-link base64 subscription
# body extracted and every link turned into its node text. Prints links per second.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_ROOT="${BUILD_ROOT:-$ROOT/build}"
OUT="$BUILD_ROOT/bench"
CXX_COMPILER=$(command -v clang++ || command -v g++)
C_COMPILER=$(command -v clang || command -v gcc)
cmake -S "$ROOT/proxycore/native" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPROXYCORE_FUZZ=OFF \
  -DCMAKE_C_COMPILER="$C_COMPILER" -DCMAKE_CXX_COMPILER="$CXX_COMPILER" >/dev/null
cmake --build "$OUT" -j3 --target bench_extract >/dev/null
"$OUT/bench_extract"
