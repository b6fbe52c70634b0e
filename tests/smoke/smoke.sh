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
sleep 3  # let a few frames reach the screen
shot="$SHOTS/smoke_proxy.png"
import -window root "$shot" 2>/dev/null || xwd -root -silent | convert xwd:- "$shot" || fail "no screenshot"

# The frame must be on screen: the client area shows the clear colour and the UI drew text.
clear=$(convert "$shot" -crop 40x40+900+650 +repage -resize 1x1 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)
colours=$(convert "$shot" -crop 600x300+100+100 +repage -format '%k' info:)
echo "smoke: screenshot $shot (client colour $clear, $colours colours in the UI area)"
[ "$clear" = "25,28,33" ] || [ "$clear" = "26,28,33" ] || fail "the client area is not the frame's clear colour"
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
