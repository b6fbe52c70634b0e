#!/usr/bin/env bash
# The glyph, image and label buttons in the program's real window under Wine: every glyph kind
# bright and dim with one clicked and left hovered (screenshot), a click counted once, the page
# turned by a rounded button, and the image buttons drawn with icons from the image pack
# (screenshot).
set -u
HOST="$1"; DRIVER="$2"; WINTOOL="$3"; SHOTS="$4"
[ -n "${DISPLAY:-}" ] || { echo "e2e: no DISPLAY (run through scripts/test.sh)"; exit 1; }
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
HERE="$(dirname "$HOST")"
WORK="$HERE/widgets_e2e_run"
rm -rf "$WORK" && mkdir -p "$WORK/Fonts" "$SHOTS"
cp "$HOST" "$HERE/proxy.dll" "$WORK/"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WORK/Fonts/"
HOSTEXE="$WORK/$(basename "$HOST")"
STATE="$WORK/widgets_state.txt"
status=0
check() { if eval "$2"; then echo "e2e: ok   $1"; else echo "e2e: FAIL $1"; status=1; fi; }
shot() { import -window root "$1" 2>/dev/null || xwd -root -silent | convert xwd:- "$1"; }
value() { awk -v k="$1" -v f="$2" '$1 == k { print $f }' "$STATE"; }
# Field f of glyph (row, kind): 4 x, 5 y (client), 6 presses.
glyph() { awk -v r="$1" -v k="$2" -v f="$3" '$1 == "glyph" && $2 == r && $3 == k { print $f }' "$STATE"; }
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e_settle.sh"

(cd "$WORK" && wine64 "$HOSTEXE" --write-pack >/dev/null 2>&1)
check "image pack written" "[ -s '$WORK/data/imgstr.bin' ]"
(cd "$WORK" && exec wine64 "$HOSTEXE" >/dev/null 2>&1) &
pid=$!
if ! wine64 "$WINTOOL" wait Corvo 90; then echo "e2e: no window titled Corvo"; kill $pid; exit 1; fi
for _ in $(seq 100); do [ -s "$STATE" ] && break; sleep 0.1; done
settle
CORVO_MAIN_WINDOW="$(value main 2)"
export CORVO_MAIN_WINDOW

# The bright square (kind 16) clicked once; the pointer stays on it, so it shows hovered.
wine64 "$DRIVER" click "$(glyph 0 16 4)" "$(glyph 0 16 5)"
settle
check "a click on a bright glyph button counts once ($(glyph 0 16 6))" "[ '$(glyph 0 16 6)' = 1 ]"
shot "$SHOTS/widgets_glyphs.png"
colours=$(convert "$SHOTS/widgets_glyphs.png" -format '%k' info:)
check "glyph page drawn ($colours colours)" "[ '$colours' -gt 8 ]"
# A dim glyph clicked once too (it reports on release).
wine64 "$DRIVER" click "$(glyph 1 4 4)" "$(glyph 1 4 5)"
settle
check "a click on a dim glyph button counts once ($(glyph 1 4 6))" "[ '$(glyph 1 4 6)' = 1 ]"
check "the earlier button kept its count ($(glyph 0 16 6))" "[ '$(glyph 0 16 6)' = 1 ]"

# The rounded button turns to the image buttons.
wine64 "$DRIVER" click $(value turn 2) $(value turn 3)
settle
check "rounded button turned the page ($(value page 2))" "[ '$(value page 2)' = 1 ]"
wine64 "$DRIVER" click $(value toolbar 2) $(value toolbar 3)
settle
check "tool bar icon button pressed once ($(value toolbar 4); at $(value toolbar 2),$(value toolbar 3), the last press seen at $(value press 2),$(value press 3) over '$(value press 6)', presses $(value press 4))" \
  "[ '$(value toolbar 4)' = 1 ]"
wine64 "$DRIVER" click $(value toggle 2) $(value toggle 3)
settle
check "label toggle pressed once ($(value toggle 4))" "[ '$(value toggle 4)' = 1 ]"
shot "$SHOTS/widgets_buttons.png"
# The flag image of the pack (pure red inside a white border) is on screen.
red=$(convert "$SHOTS/widgets_buttons.png" -fill black +opaque 'rgb(220,30,30)' -fill white -opaque 'rgb(220,30,30)' \
      -format '%[fx:round(mean*w*h)]' info: 2>/dev/null)
check "icons from the image pack drawn ($red flag pixels)" "[ '${red:-0}' -gt 50 ]"

wine64 "$WINTOOL" close Corvo
for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "e2e: FAIL still running 60 s after WM_CLOSE"; kill -KILL $pid; status=1; fi
exit $status
