#!/usr/bin/env bash
# Starts proxy.exe under Wine, waits for its window "Corvo", saves a screenshot of the
# virtual display, closes the window and checks that the process ends within 10 seconds.
set -u
PROGRAM="$1"; WINTOOL="$2"; SHOTS="$3"
[ -n "${DISPLAY:-}" ] || { echo "smoke: no DISPLAY (run through scripts/test.sh)"; exit 1; }
mkdir -p "$SHOTS"
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac

wine64 "$PROGRAM" >/dev/null 2>&1 &
pid=$!
fail() { echo "smoke: $*"; kill "$pid" 2>/dev/null; exit 1; }

wine64 "$WINTOOL" wait Corvo 90 || fail "no window titled Corvo appeared"
# The window appears before the fonts are built and the first frame is drawn: under load that
# takes seconds, so look again until the frame is there (or 60 s have passed).
shot="$SHOTS/smoke_proxy.png"
for attempt in $(seq 30); do
  sleep 2
  import -window root "$shot" 2>/dev/null || xwd -root -silent | convert xwd:- "$shot" || fail "no screenshot"
  # The program clears to transparent black and draws its own panes over it, so the window's
  # area must not be uniform and the UI must have drawn text.
  colours=$(convert "$shot" -crop 600x300+250+150 +repage -format '%k' info:)
  spread=$(convert "$shot" -crop 1000x600+300+200 +repage -format '%[fx:int(255*standard_deviation)]' info:)
  [ "$spread" -gt 0 ] && [ "$colours" -gt 8 ] && break
done
echo "smoke: screenshot $shot ($colours colours in the UI area, spread $spread in the window area)"
[ "$spread" -gt 0 ] || fail "the window area is uniform"
[ "$colours" -gt 8 ] || fail "no UI drawn"

start=$(date +%s)
wine64 "$WINTOOL" close Corvo || fail "could not send WM_CLOSE"
for _ in $(seq 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"; rc=$?
    echo "smoke: exited with $rc after $(( $(date +%s) - start )) s"
    [ "$rc" = 0 ] || exit 1
    exit 0
  fi
  sleep 0.1
done
fail "the program did not exit within 10 s of WM_CLOSE"
