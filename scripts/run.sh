#!/usr/bin/env bash
# Sets up, builds and starts Corvo under Wine. Without a display it runs on a virtual one and
# writes a screenshot to build/screenshots/run.png every few seconds, until Ctrl+C.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_ROOT="${BUILD_ROOT:-$ROOT/build}"
export BUILD_ROOT
bash "$ROOT/scripts/build.sh" x86_64

X64="$BUILD_ROOT/x86_64"
source "$ROOT/scripts/wine_env.sh" "$X64"
corvo_wine_prefix
virtual=0
if [ -z "${DISPLAY:-}" ]; then
  corvo_start_xvfb
  virtual=1
fi
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
  [ "$virtual" = 1 ] && kill "$CORVO_XVFB_PID" 2>/dev/null
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 0' INT TERM

cd "$X64/bin"
wine64 ./proxy.exe "$@" &
pid=$!
if [ "$virtual" = 1 ]; then
  mkdir -p "$BUILD_ROOT/screenshots"
  echo "run: no display; screenshots in $BUILD_ROOT/screenshots/run.png (Ctrl+C to stop)"
  while kill -0 "$pid" 2>/dev/null; do
    sleep 5
    import -window root "$BUILD_ROOT/screenshots/run.png.tmp.png" 2>/dev/null \
      && mv "$BUILD_ROOT/screenshots/run.png.tmp.png" "$BUILD_ROOT/screenshots/run.png"
  done
else
  wait "$pid"
fi
