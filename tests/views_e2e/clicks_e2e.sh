#!/usr/bin/env bash
# Where clicks land, end to end under Wine in the program's window at its default size, over a
# channel of twenty nodes with the engine test double as the library:
#  1. a row right-clicked, and an item of its context menu clicked where the item lies over
#     another row (screenshot table_context_menu_rows.png): 删除 deletes the right-clicked node and
#     keeps the other, 测此代理延时 tests the right-clicked node, 复制 and Ctrl+C copy it;
#  2. the chain builder closed by its × where the × lies over a column header, and the channel
#     settings' Restart clicked where it lies over a column header, each also as a quick click
#     and as a double click: neither sorts the table;
#  3. a candidate of the chain builder and a row of the export pop-up clicked in the same input
#     step as the pointer's arrival on them are selected;
#  4. a notice of three lines in the pane's corner, and one whose two lines wrap to several, leave
#     the status bar's strip under them as it was: none of their lines in the strip (screenshots
#     notice_over_status_bar.png, wrapped_notice_over_status_bar.png);
#  5. at 910 by 512 and at 900 by 480 (the smallest the window takes), GO lies inside the window
#     and the table's context menu, opened low in the table, lies inside it with every item shown
#     or a scroll bar to reach them (screenshots small_window_910x512.png, small_window_900x480.png).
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

# 6. Clicks made as the pointer arrives: the chain builder's candidates.
drive click $(point chain)
wait_for '[ "$(value popup)" = Relay_popup ] && [ -n "$(item "###leftitem6")" ]' 100 || fail "the chain builder did not open"
settle
for n in 3 6; do
  before="$(value candidate)"
  read -r lx ly < <(item "###leftitem$n")
  drive arrive "$lx" "$ly"
  settle
  check "a candidate clicked as the pointer arrives on it ($n, $before before) is selected: $(value candidate)" \
    "[ '$before' != $n ] && [ \"\$(value candidate)\" = $n ]"
done
drive click $(point chainclose)
wait_for '[ "$(value popup)" = - ]' 50 || fail "the chain builder did not close"
settle

# 7. The export pop-up's rows.
drive click $(point export)
wait_for '[ -n "$(point exportrow3)" ]' 100 || fail "the export pop-up did not open"
settle
for n in 2 3; do
  before="$(value exportrow)"
  read -r ex ey < <(point "exportrow$n")
  drive arrive "$ex" "$ey"
  settle
  check "an export row clicked as the pointer arrives on it ($n, $before before) is selected: $(value exportrow)" \
    "[ '$before' != $n ] && [ \"\$(value exportrow)\" = $n ]"
done
drive click $(item "###close")
settle

# 8. A notice of three lines, then one whose two lines wrap to several (a subscription's long
# address): the status bar's strip under it looks as it did before it came.
notice_on_strip() {
  local phase="$1" name="$2" last now
  drive move 5 5
  settle
  shot "$WORK/before_notice.png"
  read -r ox oy < <(point origin)
  echo "$phase" > "$WORK/clicks_phase.txt"
  wait_for '[ -n "$(value noticebox)" ]' 100
  # Risen once its box stops growing.
  last=""
  for _ in $(seq 60); do
    now="$(value noticebox)"
    [ -n "$now" ] && [ "$now" = "$last" ] && break
    last="$now"; sleep 0.5
  done
  shot "$SHOTS/$name.png"
  read -r nx0 ny0 nx1 ny1 < <(value noticebox)
  read -r sx0 sy0 sx1 sy1 < <(value strip)
  # The strip's part under the notice's columns, in screen pixels, before and after.
  cw=$(( nx1 - nx0 )); chh=$(( sy1 - sy0 - 2 ))
  crop="${cw}x${chh}+$(( ox + nx0 ))+$(( oy + sy0 + 1 ))"
  convert "$WORK/before_notice.png" -crop "$crop" +repage "$WORK/strip_before.png"
  convert "$SHOTS/$name.png" -crop "$crop" +repage "$WORK/strip_after.png"
  changed=$(compare -metric AE "$WORK/strip_before.png" "$WORK/strip_after.png" null: 2>&1 | awk '{ print int($1) }')
  check "the risen $phase notice ($nx0 $ny0 $nx1 $ny1) stands on the status bar ($sx0 $sy0 $sx1 $sy1)" \
    "[ -n '$ny1' ] && [ -n '$sy0' ] && [ $ny1 -le $sy0 ] && [ $((ny1 - ny0)) -ge 60 ]"
  check "no line of the $phase notice in the status bar's strip under it ($changed of its pixels changed, $crop)" \
    "[ -n '$changed' ] && [ '$changed' -eq 0 ]"
}
notice_on_strip notice notice_over_status_bar
# The first notice gone before the next is photographed.
drive move 5 5
wait_for '[ -z "$(value noticebox)" ]' 600
notice_on_strip wrapped wrapped_notice_over_status_bar

# 9. The smallest window sizes: GO and the context menu within reach.
# menu_items_inside: how many of the menu's items have their middle inside the menu's rectangle
menu_items_inside() {
  read -r _ my0 _ my1 _ _ < <(value popuprect)
  awk -F'\t' -v a="$my0" -v b="$my1" '$1 == "item" && $2 ~ /###menuitem/ && $4 >= a && $4 <= b { n++ } END { print n + 0 }' "$STATE"
}
menu_items() { awk -F'\t' '$1 == "item" && $2 ~ /###menuitem/ { n++ } END { print n + 0 }' "$STATE"; }
for size in "910 512" "900 480"; do
  read -r w h <<< "$size"
  drive size "$w" "$h"
  settle
  read -r cw ch < <(value client)
  read -r gx gy < <(item GO)
  check "GO ($gx $gy) lies inside the window's client area ($cw by $ch) at $w by $h" \
    "[ -n '$gx' ] && [ $((gx + 8)) -le $cw ] && [ $gy -le $ch ]"
  # The lowest row in the lower half of the window.
  low=$(awk -F'\t' -v h="$ch" '$1 == "item" && $2 ~ /^   [0-9]+$/ && $7 ~ /proxytable/ && $4 > h / 2 && $6 < h - 30 { y = $4; x = $3 } END { if (y) print x, y }' "$STATE")
  [ -n "$low" ] || low="$(row 5)"
  read -r rx ry <<< "$low"
  drive rclick "$rx" "$ry"
  wait_for '[ "$(value popup)" != - ] && [ -n "$(item "###menuitem0")" ]' 50
  read -r ix iy < <(item "###menuitem0")
  drive move "$ix" "$iy"
  settle
  shot "$SHOTS/small_window_${w}x${h}.png"
  read -r px0 py0 px1 py1 scroll bar < <(value popuprect)
  inside=$(menu_items_inside); all=$(menu_items)
  check "at $w by $h the menu opened at row y $ry lies inside the window ($px0 $py0 $px1 $py1 in $cw by $ch)" \
    "[ -n '$py1' ] && [ $px0 -ge 0 ] && [ $py0 -ge 0 ] && [ $px1 -le $cw ] && [ $py1 -le $ch ]"
  check "at $w by $h every item of the menu is shown ($inside of $all) or it scrolls with a scroll bar (by ${scroll:-?}, bar ${bar:-?})" \
    "[ $all -ge 20 ] && { [ $inside = $all ] || { [ \"\${scroll:-0}\" != 0 ] && [ \"\${bar:-0}\" = 1 ]; }; }"
  drive move 5 "$((ch - 5))"
  wait_for '[ "$(value popup)" = - ]' 100
done

finish
exit $status
