# Sourced by the scripts: the Wine settings of a build tree's own prefix.
# Usage: source scripts/wine_env.sh <build dir>
CORVO_BUILD_DIR="$1"
# Debian keeps the 64-bit loader (wine64) in /usr/lib/wine.
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
export WINEPREFIX="$CORVO_BUILD_DIR/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

corvo_wine_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine: preparing $WINEPREFIX"
    wine64 wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
}

# Starts Xvfb on a free display; sets DISPLAY and CORVO_XVFB_PID. Xvfb picks the number itself
# (-displayfd), so two runs starting at once never share a display.
corvo_start_xvfb() {
  local out n
  out="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$out" >/dev/null 2>&1 &
  CORVO_XVFB_PID=$!
  for _ in $(seq 100); do
    n="$(head -n 1 "$out" 2>/dev/null)"
    if [ -n "$n" ]; then rm -f "$out"; export DISPLAY=":$n"; return 0; fi
    kill -0 "$CORVO_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$out"
  echo "xvfb: no display started" >&2
  return 1
}
