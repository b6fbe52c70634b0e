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

# Starts Xvfb on a free display unless one is given; sets DISPLAY and CORVO_XVFB_PID.
corvo_start_xvfb() {
  local n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  CORVO_XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && return 0; sleep 0.1; done
  echo "xvfb: display :$n did not start" >&2
  return 1
}
