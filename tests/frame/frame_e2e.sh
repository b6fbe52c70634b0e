#!/usr/bin/env bash
# The channel tabs end to end under Wine: the main window with three channel tabs (screenshot),
# a tab dragged to a new place, a tab torn off into a window of its own (screenshot) and that
# window closed again.
set -u
HOST="$1"; DRIVER="$2"; WINTOOL="$3"; SHOTS="$4"
[ -n "${DISPLAY:-}" ] || { echo "e2e: no DISPLAY (run through scripts/test.sh)"; exit 1; }
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
HERE="$(dirname "$HOST")"
WORK="$HERE/frame_e2e_run"
rm -rf "$WORK" && mkdir -p "$WORK/Fonts" "$SHOTS"
cp "$HOST" "$HERE/proxy.dll" "$WORK/"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WORK/Fonts/"
HOSTEXE="$WORK/$(basename "$HOST")"
STATE="$WORK/frame_state.txt"
status=0
check() { if eval "$2"; then echo "e2e: ok   $1"; else echo "e2e: FAIL $1"; status=1; fi; }
shot() { import -window root "$1" 2>/dev/null || xwd -root -silent | convert xwd:- "$1"; }
# Field of pane $1 in the frame state: 3 open, 4 host, 5 tab index, 6-9 tab rect, 10-13 node rect.
field() { awk -v p="$1" -v f="$2" '$1 == "pane" && $2 == p { print $f }' "$STATE"; }
centre_x() { echo $(( ($(field "$1" "$2") + $(field "$1" "$3")) / 2 )); }
settle() { sleep 2.5; }

(cd "$WORK" && wine64 "$HOSTEXE" --write-settings >/dev/null 2>&1)
(cd "$WORK" && exec wine64 "$HOSTEXE" >/dev/null 2>&1) &
pid=$!
if ! wine64 "$WINTOOL" wait Corvo 90; then echo "e2e: no window titled Corvo"; kill $pid; exit 1; fi
for _ in $(seq 100); do [ "$(grep -c '^pane' "$STATE" 2>/dev/null)" = 3 ] && break; sleep 0.1; done
sleep 2
CORVO_MAIN_WINDOW="$(awk '$1 == "main" { print $2 }' "$STATE")"
export CORVO_MAIN_WINDOW

check "three channel tabs in the main window, in order" \
  "[ \"$(field 0 4)$(field 1 4)$(field 2 4) $(field 0 5)$(field 1 5)$(field 2 5)\" = 'mainmainmain 012' ]"
shot "$SHOTS/frame_three_tabs.png"
colours=$(convert "$SHOTS/frame_three_tabs.png" -crop 600x60+300+170 +repage -format '%k' info:)
check "tab strip drawn ($colours colours, $SHOTS/frame_three_tabs.png)" "[ '$colours' -gt 8 ]"

# The first tab onto the third tab's place.
y=$(( ($(field 0 7) + $(field 0 9)) / 2 ))
wine64 "$DRIVER" drag "$(centre_x 0 6 8)" "$y" "$(centre_x 2 6 8)" "$y"
settle
check "dragged tab moved from place 0 to place 2 ($(field 0 5) $(field 1 5) $(field 2 5))" \
  "[ \"$(field 0 5)$(field 1 5)$(field 2 5)\" = '201' ]"

# Every build gives torn-off tabs native windows: a frame without them has lost its hosts.
if [ "$(awk '$1 == "hosts" { print $2 }' "$STATE")" != 1 ]; then
  echo "e2e: FAIL tear-off: the frame reports no native window hosts for torn-off tabs"
  wine64 "$WINTOOL" close Corvo
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then echo "e2e: FAIL still running 10 s after WM_CLOSE"; kill $pid; fi
  exit 1
fi

# The middle tab (now the first) out of the main window: its window, as large as the main
# one's dock space, lands left of it and lower, its title bar's buttons over the main window.
x=$(centre_x 1 6 8); y=$(( ($(field 1 7) + $(field 1 9)) / 2 ))
wine64 "$DRIVER" drag "$x" "$y" $(( x - 150 )) $(( y + 60 ))
settle
check "torn-off tab lives in a window of its own (host $(field 1 4))" "[ \"$(field 1 4)\" = own ]"
check "two windows titled Corvo" "[ \"$(wine64 "$DRIVER" windows | tr -d '\r')\" = 2 ]"
check "the other tabs stay in the main window ($(field 0 4) $(field 2 4))" \
  "[ \"$(field 0 4)$(field 2 4)\" = mainmain ]"
shot "$SHOTS/frame_torn_off.png"

# The torn-off window closed by its title bar's close button, the last of the three buttons at
# the top right of its pane.
wine64 "$DRIVER" click $(( $(field 1 12) - 9 )) $(( $(field 1 11) + 17 ))
settle
check "the torn-off window's close button closes its tab (open $(field 1 3))" "[ \"$(field 1 3)\" = 0 ]"
if [ "$(field 1 3)" != 0 ]; then wine64 "$DRIVER" close-other; settle; fi
check "one window titled Corvo again" "[ \"$(wine64 "$DRIVER" windows | tr -d '\r')\" = 1 ]"
check "the main window keeps its two tabs" "[ \"$(field 0 3)$(field 2 3) $(field 0 4)$(field 2 4)\" = '11 mainmain' ]"

wine64 "$WINTOOL" close Corvo
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "e2e: FAIL still running 10 s after WM_CLOSE"; kill $pid; status=1; fi

# The program closed while a torn-off window is open: every pane closes, the torn-off window
# goes with the main one, and the shutdown runs to the engine's release, within 2 s. Without a
# window manager Wine waits 2 s for the X server to report each window it hides or destroys
# as withdrawn, which no manager ever does; unmanaged windows (for this program only) leave
# that wait out, so the time measured is the program's own.
wine64 reg add 'HKCU\Software\Wine\AppDefaults\frame_host.exe\X11 Driver' /v Managed /t REG_SZ /d N /f \
  >/dev/null 2>&1
rm -f "$STATE" "$WORK/host_log.txt"
(cd "$WORK" && wine64 "$HOSTEXE" --write-settings >/dev/null 2>&1)
(cd "$WORK" && exec wine64 "$HOSTEXE" >/dev/null 2>&1) &
pid=$!
if ! wine64 "$WINTOOL" wait Corvo 90; then echo "e2e: no window titled Corvo"; kill $pid; exit 1; fi
for _ in $(seq 100); do [ "$(grep -c '^pane' "$STATE" 2>/dev/null)" = 3 ] && break; sleep 0.1; done
sleep 2
CORVO_MAIN_WINDOW="$(awk '$1 == "main" { print $2 }' "$STATE")"
x=$(centre_x 2 6 8); y=$(( ($(field 2 7) + $(field 2 9)) / 2 ))
wine64 "$DRIVER" drag "$x" "$y" $(( x - 150 )) $(( y + 60 ))
settle
check "a tab torn off before closing (host $(field 2 4))" "[ \"$(field 2 4)\" = own ]"
wine64 "$DRIVER" close-main
closed=$(date +%s%N)
for _ in $(seq 200); do [ -s "$WORK/host_log.txt" ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.05; done
took=$(( ($(date +%s%N) - closed) / 1000000 ))
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "e2e: FAIL still running 10 s after WM_CLOSE"; kill $pid; status=1; fi
check "shut down within 2 s of WM_CLOSE with a torn-off window open ($took ms)" \
  "[ -s '$WORK/host_log.txt' ] && [ $took -lt 2000 ]"
steps=$(awk '$1 == "step" { $1 = ""; printf "%s,", substr($0, 2) }' "$WORK/host_log.txt" 2>/dev/null)
check "shutdown in order ($steps)" \
  "[ '$steps' = 'system proxy,settings,close window,engine,back ends,direct3d,watchdog,' ]"
check "engine released last (GoRelease)" "[ \"$(awk '$1 == "call" { c = $2 } END { print c }' "$WORK/host_log.txt")\" = GoRelease ]"
check "no window titled Corvo left standing" "grep -qx 'windows 0' '$WORK/host_log.txt'"
exit $status
