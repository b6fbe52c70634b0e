#!/usr/bin/env bash
# The menus end to end under Wine: the address field's edit menu opened by a right click while the
# field is being edited (screenshot), Copy chosen by Ctrl+C puts the field's text on the system
# clipboard; the proxy table's menu opened by a right click in its rows, Ctrl+W gives the speed
# test of a row (4) and closes it; opened again with its servers submenu (screenshot, flags
# drawn), a click checks a server.
set -u
HOST="$1"; DRIVER="$2"; WINTOOL="$3"; SHOTS="$4"
[ -n "${DISPLAY:-}" ] || { echo "e2e: no DISPLAY (run through scripts/test.sh)"; exit 1; }
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
HERE="$(dirname "$HOST")"
WORK="$HERE/menus_e2e_run"
rm -rf "$WORK" && mkdir -p "$WORK/Fonts" "$SHOTS"
cp "$HOST" "$HERE/proxy.dll" "$WORK/"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WORK/Fonts/"
HOSTEXE="$WORK/$(basename "$HOST")"
STATE="$WORK/menus_state.txt"
status=0
check() { if eval "$2"; then echo "e2e: ok   $1"; else echo "e2e: FAIL $1"; status=1; fi; }
shot() { import -window root "$1" 2>/dev/null || xwd -root -silent | convert xwd:- "$1"; }
rect() { awk -v k="$1" '$1 == k { print $2, $3, $4, $5 }' "$STATE"; }
popup() { awk -v n="$1" '$1 == "popup" && $2 == n { print $3, $4, $5, $6 }' "$STATE"; }
value() { awk -v k="$1" '$1 == k { print $2 }' "$STATE"; }
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e_settle.sh"

(cd "$WORK" && wine64 "$HOSTEXE" --write-pack >/dev/null 2>&1)
check "image pack written" "[ -s '$WORK/data/imgstr.bin' ]"
(cd "$WORK" && exec wine64 "$HOSTEXE" >/dev/null 2>&1) &
pid=$!
if ! wine64 "$WINTOOL" wait Corvo 90; then echo "e2e: no window titled Corvo"; kill $pid; exit 1; fi
await "grep -q '^field' '$STATE' 2>/dev/null" 120
CORVO_MAIN_WINDOW="$(value main)"
export CORVO_MAIN_WINDOW

# The edit menu: offered while the field is being edited.
read -r fl ft fr fb <<< "$(rect field)"
fx=$(( (fl + fr) / 2 )); fy=$(( (ft + fb) / 2 ))
wine64 "$DRIVER" click "$fx" "$fy"; settle
wine64 "$DRIVER" rclick "$fx" "$fy"; await '[ -n "$(popup 0)" ]'
check "edit menu open beside the field ($(popup 0))" "[ -n \"$(popup 0)\" ]"
shot "$SHOTS/widgets_edit_menu.png"
wine64 "$DRIVER" ctrl c; await '[ "$(value edits)" = 1 ] && [ -z "$(popup 0)" ]'
clip="$(wine64 "$DRIVER" clipboard | tr -d '\r')"
check "Copy with nothing selected puts the whole field on the clipboard ($clip)" \
  "[ \"$clip\" = 'vmess://node-7.example.net:443' ]"
check "one edit command carried out ($(value edits))" "[ \"$(value edits)\" = 1 ]"
check "the edit menu closed" "[ -z \"$(popup 0)\" ]"

# The table menu: Ctrl+W chooses the speed test of a row.
read -r rl rt rr rb <<< "$(rect rows)"
tx=$(( rl + 160 )); ty=$(( rt + 30 ))
wine64 "$DRIVER" rclick "$tx" "$ty"; await '[ -n "$(popup 0)" ]'
check "table menu open ($(popup 0))" "[ -n \"$(popup 0)\" ]"
wine64 "$DRIVER" ctrl w; await '[ "$(value command)" = 4 ] && [ -z "$(popup 0)" ]'
check "Ctrl+W gives command 4 ($(value command))" "[ \"$(value command)\" = 4 ]"
check "the table menu closed" "[ -z \"$(popup 0)\" ]"

# Again, with the servers submenu: its header is the last item; the pointer climbs from the
# menu's bottom edge until the submenu opens.
wine64 "$DRIVER" rclick "$tx" "$ty"; await '[ -n "$(popup 0)" ]'
read -r ml mt mr mb <<< "$(popup 0)"
for dy in 8 14 20 26 32 38 44; do
  wine64 "$DRIVER" move $(( (ml + mr) / 2 )) $(( mb - dy ))
  await_frames 5 '[ -n "$(popup 1)" ]' && break
done
settle
check "servers submenu open ($(popup 1))" "[ -n \"$(popup 1)\" ]"
shot "$SHOTS/widgets_table_menu.png"
read -r sl st sr sb <<< "$(popup 1)"
read -r ox oy <<< "$(wine64 "$DRIVER" origin | tr -d '\r')"
# The flags stand at the entries' left edge: China's red is there.
red=$(convert "$SHOTS/widgets_table_menu.png" -crop "40x$(( sb - st ))+$(( ox + sl ))+$(( oy + st ))" +repage txt:- 2>/dev/null |
  grep -ci '#DE2910')
check "flag images drawn in the servers submenu ($red red pixels)" "[ \"${red:-0}\" -gt 20 ]"
wine64 "$DRIVER" click $(( sl + 90 )) $(( st + 10 )); await '[ "$(value servers)" = 010000 ]'
check "a click checks the first listed server ($(value servers))" "[ \"$(value servers)\" = 010000 ]"

wine64 "$WINTOOL" close Corvo
for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "e2e: FAIL still running 60 s after WM_CLOSE"; kill -KILL $pid; status=1; fi
exit $status
