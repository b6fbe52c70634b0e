#!/usr/bin/env bash
# Pane grids end to end under Wine: the program on three channel tabs gets command 300 posted
# to its main window and shows a 2 by 2 grid (screenshot), a double click on a grid pane's tab
# enlarges it over the window (screenshot) and another restores it, and 300 again folds the
# grid back into tabs.
set -u
HOST="$1"; DRIVER="$2"; WINTOOL="$3"; COMMAND="$4"; SHOTS="$5"
[ -n "${DISPLAY:-}" ] || { echo "e2e: no DISPLAY (run through scripts/test.sh)"; exit 1; }
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
HERE="$(dirname "$HOST")"
WORK="$HERE/pane_e2e_run"
rm -rf "$WORK" && mkdir -p "$WORK/Fonts" "$SHOTS"
cp "$HOST" "$HERE/proxy.dll" "$WORK/"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WORK/Fonts/"
HOSTEXE="$WORK/$(basename "$HOST")"
STATE="$WORK/frame_state.txt"
status=0
check() { if eval "$2"; then echo "e2e: ok   $1"; else echo "e2e: FAIL $1"; status=1; fi; }
shot() { import -window root "$1" 2>/dev/null || xwd -root -silent | convert xwd:- "$1"; }
field() { awk -v p="$1" -v f="$2" '$1 == "pane" && $2 == p { print $f }' "$STATE"; }
# Open panes, and the distinct node rectangles they stand in.
open_panes() { awk '$1 == "pane" && $3 == 1' "$STATE" | wc -l; }
open_nodes() { awk '$1 == "pane" && $3 == 1 { print $10, $11, $12, $13 }' "$STATE" | sort -u | wc -l; }
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e_settle.sh"

(cd "$WORK" && wine64 "$HOSTEXE" --write-settings >/dev/null 2>&1)
(cd "$WORK" && exec wine64 "$HOSTEXE" >/dev/null 2>&1) &
pid=$!
if ! wine64 "$WINTOOL" wait Corvo 90; then echo "e2e: no window titled Corvo"; kill $pid; exit 1; fi
for _ in $(seq 100); do [ "$(grep -c '^pane' "$STATE" 2>/dev/null)" = 3 ] && break; sleep 0.1; done
settle
MAIN="$(awk '$1 == "main" { print $2 }' "$STATE")"
export CORVO_MAIN_WINDOW="$MAIN"

wine64 "$COMMAND" "$MAIN" 300
settle
# The engine double finds no free port, so the fourth cell gets no channel pane: the three
# panes stand in three cells of their own.
check "command 300: a 2 by 2 grid, one pane a cell ($(open_panes) panes, $(open_nodes) cells)" \
  "[ \"$(open_nodes)\" = \"$(open_panes)\" ] && [ \"$(open_panes)\" -ge 3 ]"
shot "$SHOTS/panes_grid_2x2.png"
cell_width=$(( $(field 0 12) - $(field 0 10) ))

# The first pane's tab: a double click enlarges it over the main window.
x=$(( ($(field 0 6) + $(field 0 8)) / 2 )); y=$(( ($(field 0 7) + $(field 0 9)) / 2 ))
wine64 "$DRIVER" dblclick "$x" "$y"
settle
copy=$(awk '$1 == "pane" { n = $2 } END { print n }' "$STATE")
copy_width=$(( $(field "$copy" 12) - $(field "$copy" 10) ))
check "double click: an enlarged copy over the window (pane $copy open $(field "$copy" 3), width $copy_width > $cell_width)" \
  "[ \"$(field "$copy" 3)\" = 1 ] && [ \"$copy\" -ge 3 ] && [ \"$copy_width\" -gt \"$cell_width\" ]"
shot "$SHOTS/panes_enlarged.png"
wine64 "$DRIVER" dblclick "$x" "$y"
settle
check "another double click restores (copy open $(field "$copy" 3))" "[ \"$(field "$copy" 3)\" = 0 ]"

wine64 "$COMMAND" "$MAIN" 300
settle
check "command 300 again: three tabs ($(open_panes) open, $(open_nodes) nodes)" \
  "[ \"$(open_panes)\" = 3 ] && [ \"$(open_nodes)\" = 1 ]"

wine64 "$WINTOOL" close Corvo
for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "e2e: FAIL still running 60 s after WM_CLOSE"; kill -KILL $pid; status=1; fi
exit $status
