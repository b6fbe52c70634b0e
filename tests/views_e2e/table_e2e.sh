#!/usr/bin/env bash
# The proxy table end to end under Wine, over a 1,000-node channel, the engine test double
# answering each latency test after 6 s with progress on the way:
#  1. a click on the latency header sorts the channel by latency, ascending;
#  2. a right click on a row opens the context menu (screenshot table_context_menu.png), whose
#     Ctrl+A starts latency of all; mid-batch the rows show their bars (screenshot
#     table_1000_sorted_progress.png); Escape stops the batch: no test starts after it;
#  3. at the window's default size (1066 by 666) the table scrolled to its end: its last row is
#     whole above the status bar, which shows the sign of a connection that does not work
#     (screenshot table_last_row_status.png);
#  4. the crawler panes with scripted crawl rows and traffic in the status bar (screenshot
#     table_crawler_status.png);
#  5. the import pop-up (导入) opened over the crawler panes covers the splitter bar between
#     their tables (screenshot import_over_crawler_panes.png).
set -u
HOST="$1"; DRIVER="$2"; WINTOOL="$3"; SHOTS="$4"
source "$(dirname "${BASH_SOURCE[0]}")/window_e2e_common.sh"
HERE="$(dirname "$HOST")"
WORK="$HERE/table_e2e_run"
rm -rf "$WORK" && mkdir -p "$WORK/Fonts" "$SHOTS"
cp "$HOST" "$HERE/proxy.dll" "$WORK/"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WORK/Fonts/"
HOSTEXE="$WORK/$(basename "$HOST")"
STATE="$WORK/table_state.txt"
colours() { convert "$1" -format '%k' info: 2>/dev/null || echo 0; }

(cd "$WORK" && wine64 "$HOSTEXE" --write-table-settings >/dev/null 2>&1)
[ -s "$WORK/settings.txt" ] || { echo "e2e: the 1,000-node settings file was not written"; exit 1; }
(cd "$WORK" && exec wine64 "$HOSTEXE" >/dev/null 2>&1) &
pid=$!
finish() { wine64 "$WINTOOL" close Corvo >/dev/null 2>&1; sleep 2; kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
if ! wine64 "$WINTOOL" wait Corvo 90; then echo "e2e: no window titled Corvo"; kill $pid; exit 1; fi
wait_for '[ -n "$(point latencyheader)" ]' 300 || { echo "e2e: the table was not drawn"; finish; exit 1; }
sleep 1

# 1. The latency header.
drive click $(point latencyheader)
wait_for '[ "$(value sortkey)" = response ]' 50
check "the latency header sorts by latency (key '$(value sortkey)', ascending $(value ascending))" \
  "[ \"$(value sortkey)\" = response ] && [ \"$(value ascending)\" = 1 ]"

# 2. Latency of all from the context menu, then Escape.
drive rclick $(point row0)
# The menu closes by itself after 5 s without a visit of the pointer: the pointer rests on it.
read -r mx my < <(point row0)
drive move $((mx + 60)) $((my + 60))
wait_for '[ "$(value menu)" = 1 ]' 50
sleep 0.5
shot "$SHOTS/table_context_menu.png"
check "the context menu is open ($(colours "$SHOTS/table_context_menu.png") colours)" "[ \"$(value menu)\" = 1 ]"
drive ctrl a
wait_for '[ "$(value progress)" = 1 ]' 100
check "Ctrl+A in the menu starts latency of all" "[ \"$(value progress)\" = 1 ]"
wait_for '[ "$(value bars)" -ge 10 ] 2>/dev/null' 100
sleep 1
shot "$SHOTS/table_1000_sorted_progress.png"
check "mid-batch the first rows show their bars ($(value bars) of 30, $(value latencycalls) tests started)" \
  "[ \"$(value bars)\" -ge 10 ] && [ \"$(value latencycalls)\" -lt 1000 ]"
drive esc
wait_for '[ "$(value progress)" = 0 ]' 50
stopped_at="$(value latencycalls)"
sleep 2
check "Escape stops the batch (progress $(value progress), GoTestStop $(value teststop), tests $stopped_at then $(value latencycalls))" \
  "[ \"$(value progress)\" = 0 ] && [ \"$(value teststop)\" -ge 1 ] && [ \"$(value latencycalls)\" = \"$stopped_at\" ] && [ \"$stopped_at\" -lt 1000 ]"
wait_for '[ "$(value tested)" -ge 1 ] 2>/dev/null' 100
check "tests started before Escape still bring their results ($(value tested))" "[ \"$(value tested)\" -ge 1 ]"

# 3. The table's end above the status bar.
echo last > "$WORK/table_phase.txt"
wait_for '[ -n "$(value bartop)" ]' 100
sleep 1.5
shot "$SHOTS/table_last_row_status.png"
check "the last row (bottom $(value lastrowbottom), table $(value tablebottom)) ends above the status bar ($(value bartop))" \
  "[ -n \"$(value bartop)\" ] && [ \"$(value lastrowbottom)\" -le \"$(value bartop)\" ] && [ \"$(value tablebottom)\" -le \"$(value bartop)\" ]"

# 4. The crawler panes and the status bar's traffic.
echo crawl > "$WORK/table_phase.txt"
wait_for '[ "$(value crawl)" = 1 ]' 50
sleep 2
shot "$SHOTS/table_crawler_status.png"
check "the crawler panes are open ($(colours "$SHOTS/table_crawler_status.png") colours)" "[ \"$(value crawl)\" = 1 ]"

# 5. The import pop-up over the crawler panes.
drive click $(point import)
wait_for '[ -n "$(point midbar0)" ]' 50
sleep 1
shot "$SHOTS/import_over_crawler_panes.png"
read -r ox oy < <(point origin)
rgb() { convert "$SHOTS/import_over_crawler_panes.png" -format \
  "%[fx:int(255*p{$1,$2}.r+0.5)],%[fx:int(255*p{$1,$2}.g+0.5)],%[fx:int(255*p{$1,$2}.b+0.5)]" info: 2>/dev/null; }
# Where the pop-up covers the bar, the bar's pixels are the pop-up's, as beside them.
covered=0
for i in 0 1 2 3 4; do
  read -r bx by < <(point "midbar$i")
  [ -n "${bx:-}" ] || continue
  x=$((ox + bx)); y=$((oy + by))
  [ "$(rgb $x $y)" = "$(rgb $((x - 5)) $y)" ] && [ "$(rgb $x $y)" = "$(rgb $((x + 5)) $y)" ] && covered=$((covered + 1))
done
check "the pop-up covers the splitter bar under it ($covered of 5 points of the bar look like the pop-up beside them)" \
  "[ -n \"$(point midbar0)\" ] && [ $covered -ge 3 ]"

finish
exit $status
