#!/usr/bin/env bash
# Where clicks land, end to end under Wine in the program's window at its default size, over a
# channel of twenty nodes with the engine test double as the library:
#  1. a row right-clicked, and an item of its context menu clicked where the item lies over
#     another row (screenshot table_context_menu_rows.png): 删除 deletes the right-clicked node and
#     keeps the other, 测此代理延时 tests the right-clicked node, 复制 and Ctrl+C copy it;
#  2. the chain builder closed by its × where the × lies over a column header, and the channel
#     settings' Restart clicked where it lies over a column header, each also as a quick click
#     and as a double click: neither sorts the table.
set -u
HOST="$1"; DRIVER="$2"; WINTOOL="$3"; SHOTS="$4"
source "$(dirname "${BASH_SOURCE[0]}")/window_e2e_common.sh"
HERE="$(dirname "$HOST")"
WORK="$HERE/clicks_e2e_run"
rm -rf "$WORK" && mkdir -p "$WORK/Fonts" "$SHOTS"
cp "$HOST" "$HERE/proxy.dll" "$WORK/"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WORK/Fonts/"
HOSTEXE="$WORK/$(basename "$HOST")"
STATE="$WORK/clicks_state.txt"
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e_settle.sh"
fail() { echo "e2e: FAIL $*"; [ -f "$STATE" ] && { echo "state:"; cat "$STATE"; }; finish; exit 1; }
finish() { wine64 "$WINTOOL" close Corvo >/dev/null 2>&1; sleep 2; kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
# item <text>: the middle of the first named item whose label contains the text
item() { awk -F'\t' -v k="$1" '$1 == "item" && index($2, k) > 0 { print $3, $4; exit }' "$STATE" 2>/dev/null; }
# row <n>: the middle of table row n (from 1), as its row number's selectable lies
row() { awk -F'\t' -v k="   $1" '$1 == "item" && $2 == k && $7 ~ /proxytable/ { print $3, $4; exit }' "$STATE" 2>/dev/null; }
# row_at <y>: the table row (from 1) whose selectable spans y (2 pixels either side, as the
# table takes a click for a row), else nothing
row_at() { awk -F'\t' -v y="$1" '$1 == "item" && $2 ~ /^   [0-9]+$/ && $7 ~ /proxytable/ && $5 - 2 <= y && $6 + 2 >= y { sub(/^ +/, "", $2); print $2; exit }' "$STATE" 2>/dev/null; }
order() { value order; }
# port_of <n>: the port of the node in row n (from 1) of the channel's order
port_of() { order | awk -v n="$1" '{ print $n }'; }

(cd "$WORK" && wine64 "$HOSTEXE" --write-clicks-settings >/dev/null 2>&1)
[ -s "$WORK/settings.txt" ] || { echo "e2e: the settings file was not written"; exit 1; }
(cd "$WORK" && exec wine64 "$HOSTEXE" >/dev/null 2>&1) &
pid=$!
if ! wine64 "$WINTOOL" wait Corvo 90; then echo "e2e: no window titled Corvo"; kill $pid; exit 1; fi
wait_for '[ -n "$(row 9)" ]' 300 || fail "the table was not drawn"
settle

# menu_command <row> <item text> [screenshot]: the row right-clicked, the pointer brought onto
# the menu (photographed), the item clicked where it lies; prints the row (from 1) that the item
# lay over, or nothing.
menu_command() {
  local x y ix iy
  MENU_ITEM="$2###"
  read -r x y < <(row "$1")
  drive rclick "$x" "$y"
  wait_for '[ "$(value popup)" != - ] && [ -n "$(item "$MENU_ITEM")" ]' 50 || { echo "e2e: no menu over row $1" >&2; return; }
  # The menu closes by itself after 5 s without a visit of the pointer: the pointer rests on it.
  read -r ix iy < <(item "$MENU_ITEM")
  drive move "$ix" "$iy"
  settle
  read -r ix iy < <(item "$MENU_ITEM")
  [ -n "${3:-}" ] && shot "$3"
  row_at "$iy"
  drive click "$ix" "$iy"
  settle
}

# 1. 删除, over another row: the right-clicked node goes, the other stays.
clicked=$(port_of 15)
over=$(menu_command 15 删除 "$SHOTS/table_context_menu_rows.png")
check "the menu's 删除 lies over another row (row $over, the right-clicked row 15)" "[ -n '$over' ] && [ '$over' != 15 ]"
bystander=$(port_of "${over:-1}")
check "删除 deletes the right-clicked node ($clicked) and keeps row $over's ($bystander): $(order)" \
  "! order | grep -qw '$clicked' && order | grep -qw '$bystander' && [ \$(order | wc -w) = 19 ]"

# 2. 测此代理延时, over another row or none: the right-clicked node is tested.
clicked=$(port_of 18)
over=$(menu_command 18 测此代理延时)
check "测此代理延时 (over row '${over:-none}') tests the right-clicked node ($clicked): $(value latency)" \
  "[ '$over' != 18 ] && value latency | grep -q ':$clicked#'"

# 3. 复制 clicked over another row, then Ctrl+C in the menu: the right-clicked node is copied.
clicked=$(port_of 16)
over=$(menu_command 16 复制)
check "复制 (over row '${over:-none}') copies the right-clicked node ($clicked): $(value clipboard)" \
  "[ '$over' != 16 ] && value clipboard | grep -q ':$clicked'"
clicked=$(port_of 14)
read -r x y < <(row 14)
drive rclick "$x" "$y"
wait_for '[ "$(value popup)" != - ] && [ -n "$(item "复制###")" ]' 50
read -r ix iy < <(item "复制###")
drive move "$ix" "$iy"
drive ctrl c
settle
check "Ctrl+C in the menu (pointer over row '$(row_at "$iy")') copies the right-clicked node ($clicked): $(value clipboard)" \
  "value clipboard | grep -q ':$clicked'"

# 4 and 5 with a click held as a hand holds it, with the press and the release sent together (a
# quick or scripted click: the window gets both in one drain of its queue), and with a double
# click (its second press comes after the first click closed the pop-up).
for how in click tap dblclick; do
# 4. The chain builder's × over a column header: the table keeps its order.
before="$(order)"
drive click $(point chain)
wait_for '[ "$(value popup)" = Relay_popup ] && [ -n "$(point chainclose)" ]' 100 || fail "the chain builder did not open"
settle
read -r cx cy < <(point chainclose)
read -r ht hb < <(point headerrow)
check "the builder's × ($cx $cy) lies over the header row ($ht to $hb)" "[ $cy -ge $ht ] && [ $cy -le $hb ]"
drive "$how" "$cx" "$cy"
settle
check "closing the chain builder over the header ($how) sorts nothing (key '$(value sortkey)', order kept: $([ "$(order)" = "$before" ] && echo yes || echo no))" \
  "[ \"\$(value popup)\" = - ] && [ -z \"\$(value sortkey)\" ] && [ \"\$(order)\" = '$before' ]"

# 5. The channel settings' Restart over a column header: the table keeps its order.
drive click $(point channels)
wait_for '[ -n "$(item Restart)" ]' 100 || fail "the channel settings did not open"
settle
read -r rx ry < <(item Restart)
check "Restart ($rx $ry) lies over the header row ($ht to $hb)" "[ $ry -ge $ht ] && [ $ry -le $hb ]"
drive "$how" "$rx" "$ry"
settle
check "Restart over the header ($how) sorts nothing (key '$(value sortkey)', order kept: $([ "$(order)" = "$before" ] && echo yes || echo no))" \
  "[ \"\$(value popup)\" = - ] && [ -z \"\$(value sortkey)\" ] && [ \"\$(order)\" = '$before' ]"
done

finish
exit $status
