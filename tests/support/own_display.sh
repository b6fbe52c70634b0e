# Sourced by the end-to-end scripts whose Wine prefix is their own ("$PREFIX"): they take an X
# display of their own too, so they run beside the window tests that share the test command's
# display, their windows never covering another test's nor taking its clicks.
# own_display_end (call it on exit) ends the prefix's programs, then the display.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine_env.sh" "$(dirname "$PREFIX")"
export WINEPREFIX="$PREFIX"
corvo_start_xvfb || { echo "e2e: no display of its own"; exit 1; }
own_display_end() {
  wineserver -k 2>/dev/null
  kill "$CORVO_XVFB_PID" 2>/dev/null
}
