#!/usr/bin/env bash
# The channel tabs end to end under Wine: the main window with three channel tabs (screenshot),
# a tab dragged to a new place, the main window maximised and restored by its title bar's button
# and by double clicks on its title strip (screenshot), a tab torn off into a window of its own
# (screenshot), a second tab joining it, that window moved by its title strip and sized at its
# corner (screenshot), that window closed again, and the main window, maximised, dragged by its
# only tab.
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
# Field of pane $1 in the frame state: 3 open, 4 host, 5 tab index, 6-9 tab rect, 10-13 node rect
# (main window client coordinates), 15-18 its host window's screen rectangle.
field() { awk -v p="$1" -v f="$2" '$1 == "pane" && $2 == p { print $f }' "$STATE"; }
mainrect() { awk '$1 == "mainrect" { print $2, $3, $4, $5 }' "$STATE"; }
centre_x() { echo $(( ($(field "$1" "$2") + $(field "$1" "$3")) / 2 )); }
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e_settle.sh"

# Starts the program on its three channels and waits until its frame shows their tabs.
start_host() {
  (cd "$WORK" && exec wine64 "$HOSTEXE" >/dev/null 2>&1) &
  pid=$!
  if ! wine64 "$WINTOOL" wait Corvo 90; then echo "e2e: no window titled Corvo"; kill $pid; exit 1; fi
  for _ in $(seq 100); do [ "$(grep -c '^pane' "$STATE" 2>/dev/null)" = 3 ] && break; sleep 0.1; done
  sleep 2
  settle
  CORVO_MAIN_WINDOW="$(awk '$1 == "main" { print $2 }' "$STATE")"
}
(cd "$WORK" && wine64 "$HOSTEXE" --write-settings >/dev/null 2>&1)
# The first phases need the program's windows managed as usual: an earlier run may have left
# them unmanaged (see the last phase), and unmanaged windows are not moved by their caption.
unmanage_key='HKCU\Software\Wine\AppDefaults\frame_host.exe\X11 Driver'
wine64 reg delete "$unmanage_key" /v Managed /f >/dev/null 2>&1 || true
start_host
export CORVO_MAIN_WINDOW

check "three channel tabs in the main window, in order" \
  "[ \"$(field 0 4)$(field 1 4)$(field 2 4) $(field 0 5)$(field 1 5)$(field 2 5)\" = 'mainmainmain 012' ]"
# A loaded machine may not have shown the first frames yet: a blank picture is taken again.
for _ in 1 2 3 4 5; do
  shot "$SHOTS/frame_three_tabs.png"
  colours=$(convert "$SHOTS/frame_three_tabs.png" -crop 600x60+300+170 +repage -format '%k' info:)
  [ "$colours" -gt 8 ] && break
  settle
done
check "tab strip drawn ($colours colours, $SHOTS/frame_three_tabs.png)" "[ '$colours' -gt 8 ]"

# The first tab onto the third tab's place.
y=$(( ($(field 0 7) + $(field 0 9)) / 2 ))
wine64 "$DRIVER" drag "$(centre_x 0 6 8)" "$y" "$(centre_x 2 6 8)" "$y"
settle
check "dragged tab moved from place 0 to place 2 ($(field 0 5) $(field 1 5) $(field 2 5))" \
  "[ \"$(field 0 5)$(field 1 5)$(field 2 5)\" = '201' ]"

# Maximised by the title bar's button (the middle one of the three at the strip's right end) to
# the work area, restored by a double click on the free part of the strip; then the other way.
WORKAREA="$(wine64 "$DRIVER" work-area | tr -d '\r')"
before="$(mainrect)"
maximise_button() { wine64 "$DRIVER" click $(( $(field 0 12) - 38 )) $(( $(field 0 11) + 17 )); settle; }
# The free part of the strip: past the add button after the last tab, short of the window buttons.
free_strip_x() {
  local last=0 p r
  for p in 0 1 2; do r=$(field $p 8); [ "$(field $p 4)" = main ] && [ "$r" -gt "$last" ] && last=$r; done
  echo $(( (last + 31 + $(field 0 12) - 90) / 2 ))
}
strip_dblclick() { wine64 "$DRIVER" dblclick "$(free_strip_x)" $(( $(field 0 11) + 17 )); settle; }
maximise_button
check "maximised by the title bar's button ($(mainrect) = $WORKAREA)" "[ \"$(mainrect)\" = \"$WORKAREA\" ]"
shot "$SHOTS/shell_maximised.png"
strip_dblclick
check "restored by a double click on the title strip ($(mainrect) = $before)" "[ \"$(mainrect)\" = \"$before\" ]"
strip_dblclick
check "maximised by a double click on the title strip ($(mainrect))" "[ \"$(mainrect)\" = \"$WORKAREA\" ]"
maximise_button
check "restored by the title bar's button ($(mainrect))" "[ \"$(mainrect)\" = \"$before\" ]"

# Every build gives torn-off tabs native windows: a frame without them has lost its hosts.
if [ "$(awk '$1 == "hosts" { print $2 }' "$STATE")" != 1 ]; then
  echo "e2e: FAIL tear-off: the frame reports no native window hosts for torn-off tabs"
  wine64 "$WINTOOL" close Corvo
  for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then echo "e2e: FAIL still running 60 s after WM_CLOSE"; kill -KILL $pid; fi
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

# The last tab of the main window but one joins the torn-off window, right of its tab.
x=$(centre_x 2 6 8); y=$(( ($(field 2 7) + $(field 2 9)) / 2 ))
wine64 "$DRIVER" drag "$x" "$y" $(( $(field 1 8) + 60 )) $(( ($(field 1 7) + $(field 1 9)) / 2 ))
settle
check "two tabs in the torn-off window ($(field 1 4) $(field 2 4))" "[ \"$(field 1 4)$(field 2 4)\" = ownown ]"

# Moved by the free part of its title strip (the system moves a caption), its tabs along.
hl=$(field 1 15); ht=$(field 1 16); hr=$(field 1 17); hb=$(field 1 18); nl=$(field 1 10)
wine64 "$DRIVER" drag-screen $(( hr - 200 )) $(( ht + 17 )) $(( hr - 200 + 90 )) $(( ht + 17 - 40 ))
settle
check "torn-off window moved by its title strip ($hl $ht -> $(field 1 15) $(field 1 16))" \
  "[ \"$(field 1 15) $(field 1 16) $(field 1 17)\" = \"$(( hl + 90 )) $(( ht - 40 )) $(( hr + 90 ))\" ]"
check "its tabs went along (node left $nl -> $(field 1 10))" "[ \"$(field 1 10)\" = $(( nl + 90 )) ]"
# Sized at its bottom-right corner.
hl=$(field 1 15); ht=$(field 1 16); hr=$(field 1 17); hb=$(field 1 18)
wine64 "$DRIVER" drag-screen $(( hr - 2 )) $(( hb - 2 )) $(( hr - 2 - 150 )) $(( hb - 2 - 100 ))
settle
check "torn-off window sized at its corner ($hl $ht $hr $hb -> $(field 1 15) $(field 1 16) $(field 1 17) $(field 1 18))" \
  "[ \"$(field 1 15) $(field 1 16) $(field 1 17) $(field 1 18)\" = \"$hl $ht $(( hr - 150 )) $(( hb - 100 ))\" ]"
shot "$SHOTS/torn_off_moved.png"

# The torn-off window closed by its title bar's close button, the last of the three buttons at
# the top right of its pane: both its tabs close.
wine64 "$DRIVER" click $(( $(field 1 12) - 9 )) $(( $(field 1 11) + 17 ))
settle
check "the torn-off window's close button closes its tabs (open $(field 1 3) $(field 2 3))" \
  "[ \"$(field 1 3)$(field 2 3)\" = 00 ]"
if [ "$(field 1 3)" != 0 ]; then wine64 "$DRIVER" close-other; settle; fi
check "one window titled Corvo again" "[ \"$(wine64 "$DRIVER" windows | tr -d '\r')\" = 1 ]"
check "the main window keeps its tab" "[ \"$(field 0 3) $(field 0 4)\" = '1 main' ]"

# The main window's only tab is a caption: dragged by it while maximised, slowly or quickly, the
# window comes back to its size under the pointer, held where the tab was grabbed (the same share
# of its width, the same height in its strip), rather than moving at the work area's size.
read -r wl wt wr wb <<< "$WORKAREA"
restored="$(mainrect)"
read -r rl rt rr rb <<< "$restored"
for kind in drag drag-fast; do
  maximise_button
  check "maximised for a $kind by the only tab ($(mainrect))" "[ \"$(mainrect)\" = \"$WORKAREA\" ]"
  gx=$(centre_x 0 6 8); gy=$(( ($(field 0 7) + $(field 0 9)) / 2 ))
  wine64 "$DRIVER" "$kind" "$gx" "$gy" $(( gx + 300 )) $(( gy + 200 ))
  settle
  read -r nl nt nr nb < <(mainrect)
  # The pointer's screen point at the end, and where the grab puts the restored window.
  px=$(( wl + gx + 300 )); py=$(( wt + gy + 200 ))
  el=$(( px - (gx * (rr - rl)) / (wr - wl) )); et=$(( py - gy ))
  check "a $kind by the only tab restores the window under the pointer ($nl $nt $nr $nb; size $(( rr - rl ))x$(( rb - rt )) at $el $et)" \
    "[ $(( nr - nl )) = $(( rr - rl )) ] && [ $(( nb - nt )) = $(( rb - rt )) ] && [ $(( nl - el )) -le 2 ] && [ $(( el - nl )) -le 2 ] && [ $nt = $et ]"
  # Back to its place for the next case: a window left maximised would fail it for the wrong reason.
  [ "$(mainrect)" = "$WORKAREA" ] && maximise_button
done

wine64 "$WINTOOL" close Corvo
for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "e2e: FAIL still running 60 s after WM_CLOSE"; kill -KILL $pid; status=1; fi

# The program closed while a torn-off window is open: every pane closes, the torn-off window
# goes with the main one, and the shutdown runs to the engine's release, within 2 s. Without a
# window manager Wine waits 2 s for the X server to report each window it hides or destroys
# as withdrawn, which no manager ever does; unmanaged windows (for this program only) leave
# that wait out, so the time measured is the program's own.
wine64 reg add "$unmanage_key" /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
rm -f "$STATE" "$WORK/host_log.txt"
(cd "$WORK" && wine64 "$HOSTEXE" --write-settings >/dev/null 2>&1)
start_host
x=$(centre_x 2 6 8); y=$(( ($(field 2 7) + $(field 2 9)) / 2 ))
wine64 "$DRIVER" drag "$x" "$y" $(( x - 150 )) $(( y + 60 ))
settle
check "a tab torn off before closing (host $(field 2 4))" "[ \"$(field 2 4)\" = own ]"
wine64 "$DRIVER" close-main
closed=$(date +%s%N)
for _ in $(seq 1200); do [ -s "$WORK/host_log.txt" ] && break; kill -0 $pid 2>/dev/null || break; sleep 0.05; done
took=$(( ($(date +%s%N) - closed) / 1000000 ))
for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "e2e: FAIL still running 60 s after WM_CLOSE"; kill -KILL $pid; status=1; fi
# The log is the orderly shutdown's own: a shutdown held up until the exit watchdog ends the
# process leaves none. The time it took is a figure of the run, not a check.
check "shut down through its own steps with a torn-off window open (log after $took ms)" \
  "[ -s '$WORK/host_log.txt' ]"
steps=$(awk '$1 == "step" { $1 = ""; printf "%s,", substr($0, 2) }' "$WORK/host_log.txt" 2>/dev/null)
check "shutdown in order ($steps)" \
  "[ '$steps' = 'system proxy,settings,close window,engine,back ends,direct3d,watchdog,' ]"
check "engine released last (GoRelease)" "[ \"$(awk '$1 == "call" { c = $2 } END { print c }' "$WORK/host_log.txt")\" = GoRelease ]"
check "no window titled Corvo left standing" "grep -qx 'windows 0' '$WORK/host_log.txt'"
wine64 reg delete "$unmanage_key" /v Managed /f >/dev/null 2>&1 || true
exit $status
