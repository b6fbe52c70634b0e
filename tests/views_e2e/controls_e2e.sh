#!/usr/bin/env bash
# The tool bar's controls end to end under Wine, in the program's window, with our proxy.dll,
# microsocks (leaving from 127.0.0.2) and the test origin; two channels in global mode on the
# microsocks node:
#  1. channel settings: the first channel's port changed and Restart pressed (screenshot
#     channel_settings.png): curl through the new port reaches the origin, the old port refuses;
#  2. the browser-proxy toggle points the Wine prefix's system proxy at the first channel; the
#     second channel's toggle takes it over;
#  3. the address of a page of share links typed into the address box and started with GO: the
#     table fills and the crawler panes open (screenshot address_extraction.png);
#  4. the filter, export and proxy group pop-ups (screenshots filter_popup.png,
#     export_popup.png, proxy_groups.png);
#  5. a group's delete button, shown on the hovered row of the groups pop-up, clicked;
#  6. the third channel renamed in the channel settings, then its node's peer stopped: the
#     channel fails over to its second node, and the status bar keeps its figures and its
#     address while the mark follows.
# Usage: controls_e2e.sh <controls_host.exe> <proxy.dll> <driver.exe> <wintool.exe> <screenshot folder>
set -u
HOST="$1"; DLL="$2"; DRIVER="$3"; WINTOOL="$4"; SHOTS="$5"
WORK="$(dirname "$HOST")/controls_e2e_run"
STATE="$WORK/app/controls_state.txt"
FRAME="$WORK/app/frame_state.txt"
source "$(dirname "${BASH_SOURCE[0]}")/net_e2e_common.sh"
rm -rf "$WORK" && mkdir -p "$WORK/app/Fonts" "$WORK/site" "$SHOTS"
# item <label prefix>: the first named item whose label starts so ("x y")
item() { awk -F'\t' -v k="$1" '$1 == "item" && index($2, k) == 1 { print $3, $4; exit }' "$STATE" 2>/dev/null; }
# channel <port>: "<key> <active> <system proxy> <nodes>" of the channel whose key ends so
channel() { awk -v p=":$1" '$1 == "channel" && substr($3, length($3) - length(p) + 1) == p { print $3, $4, $5, $6; exit }' "$STATE" 2>/dev/null; }
channel_id() { awk -v p=":$1" '$1 == "channel" && substr($3, length($3) - length(p) + 1) == p { print $2; exit }' "$STATE" 2>/dev/null; }
# bar <port>: "<snapshot fields> <marked row> <groups> <address shown>" of that channel
bar() { awk -v p=":$1" '$1 == "bar" && substr($2, length($2) - length(p) + 1) == p { print $3, $4, $5, $6; exit }' "$STATE" 2>/dev/null; }
# row_of <port>: the place of the channel whose key ends so among the channels, as the channel
# settings list them
row_of() { awk -v p=":$1" '$1 == "channel" { ++n; if (substr($3, length($3) - length(p) + 1) == p) { print n; exit } }' "$STATE" 2>/dev/null; }
# name_of <port>: the name of the channel whose key ends so
name_of() { awk -v p=":$1" '$1 == "name" && substr($2, length($2) - length(p) + 1) == p { $1 = ""; $2 = ""; sub(/^  /, ""); print; exit }' "$STATE" 2>/dev/null; }
# nth_item <label prefix> <n>: the n-th named item whose label starts so ("x y")
nth_item() { awk -F'\t' -v k="$1" -v n="$2" '$1 == "item" && index($2, k) == 1 && ++seen == n { print $3, $4; exit }' "$STATE" 2>/dev/null; }
field() { echo "$2" | awk -v n="$1" '{ print $n }'; }
system_proxy() {
  wine64 reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings' /v "$1" </dev/null 2>/dev/null |
    tr -d '\r' | awk -v k="$1" '$1 == k { print $3 }'
}
fail() { echo "e2e: FAIL $*"; [ -f "$STATE" ] && { echo "state:"; grep -v '^item' "$STATE"; }; exit 1; }
curl_ip() { curl -s -m 8 --socks5-hostname "127.0.0.1:$1" "http://127.0.0.1:$P_ORIGIN/ip"; }

read -r P_ORIGIN P_SILENT P_SOCKS P_A P_B P_A2 P_C P_SOCKS2 P_SOCKS3 < <(free_ports 9)
# A page that lists share links among its text, as a forum post would.
{
  echo "<html><body><p>Nodes of the week:</p><ul>"
  for i in 1 2 3 4 5 6; do echo "<li>socks5://10.9.0.$i:108$i#found-$i</li>"; done
  echo "<li>trojan://secret@10.9.1.1:443?sni=t.example.com#found-trojan</li></ul></body></html>"
} > "$WORK/site/links.html"
start_peers "$WORK/site" "$P_ORIGIN" "$P_SILENT" "$P_SOCKS"
# The third channel's first node, leaving from 127.0.0.3; its second node's peer starts later.
microsocks -i 127.0.0.1 -p "$P_SOCKS2" -b 127.0.0.3 >/dev/null 2>&1 & SOCKS2_PID=$!; PIDS+=($SOCKS2_PID)

cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WORK/app/Fonts/"
echo "$P_A $P_B $P_SOCKS $P_C $P_SOCKS2 $P_SOCKS3" > "$WORK/app/controls_ports.txt"
cp "$HOST" "$WORK/app/"
cp "$DLL" "$WORK/app/proxy.dll"
o="http://127.0.0.1:$P_ORIGIN"
network_ini "$WORK/app" "$o"
EXE="$WORK/app/$(basename "$HOST")"
(cd "$WORK/app" && wine64 "$EXE" --write-controls-settings >/dev/null 2>&1)
[ -s "$WORK/app/settings.txt" ] || fail "the settings file was not written"
(cd "$WORK/app" && exec wine64 "$EXE" >/dev/null 2>&1) &
APP_PID=$!
wine64 "$WINTOOL" wait Corvo 90 || fail "no window titled Corvo"
wait_for '[ -n "$(point channels)" ] && [ "$(field 2 "$(channel "$P_A")")" = "127.0.0.1:$P_SOCKS" ] && [ "$(field 2 "$(channel "$P_B")")" = "127.0.0.1:$P_SOCKS" ] && [ "$(field 2 "$(channel "$P_C")")" = "127.0.0.1:$P_SOCKS2" ]' 300 ||
  fail "the channels did not start on their node"
sleep 1
check "curl through the first channel's port leaves from '$(curl_ip "$P_A")'" "[ \"\$(curl_ip $P_A)\" = 127.0.0.2 ]"

# 1. Channel settings: a new port and Restart.
drive click $(point channels)
wait_for '[ -n "$(item "###ChannelBindSocksPort")" ]' 100 || fail "the channel settings did not open"
sleep 0.5
drive click $(item '###ChannelBindSocksPort')
drive ctrl a
drive type "$P_A2"
sleep 0.6
shot "$SHOTS/channel_settings.png"
# The first row is the first channel's; its Restart card is the first.
drive click $(item Restart)
wait_for '[ "$(channel "$P_A2")" != "" ] && [ "$(field 2 "$(channel "$P_A2")")" = "127.0.0.1:$P_SOCKS" ]' 200
got="$(curl_ip "$P_A2")"
check "Restart moves the channel to $P_A2 ($(channel "$P_A2")): curl leaves from '$got'" "[ '$got' = 127.0.0.2 ]"
check "the old port $P_A refuses" "! curl -s -m 5 --socks5-hostname 127.0.0.1:$P_A $o/ip >/dev/null"

# 2. The browser-proxy toggle of each channel, the first channel's tab brought to the front.
tab_of() { awk -v p=":$1" '$1 == "pane" && index($0, p) > 0 { printf "%.0f %.0f", ($6 + $8) / 2, ($7 + $9) / 2; exit }' "$FRAME"; }
browser="$(value browserlabel)"
first_tab="$(tab_of "$P_A")"  # the tab keeps the channel's name
[ -n "$first_tab" ] || fail "no tab for the first channel"
drive click $first_tab
wait_for '[ "$(value pane)" = "$(channel_id "$P_A2")" ]' 50 || fail "the first channel's tab did not come to the front"
sleep 0.5
drive click $(item "$browser")
wait_for '[ "$(field 3 "$(channel "$P_A2")")" = 1 ] && [ "$(system_proxy ProxyServer)" = "127.0.0.1:$P_A2" ]' 100
check "the toggle points the system proxy at the first channel ($(system_proxy ProxyServer), enabled $(system_proxy ProxyEnable))" \
  "[ \"\$(system_proxy ProxyServer)\" = 127.0.0.1:$P_A2 ] && [ \"\$(system_proxy ProxyEnable)\" = 0x1 ]"
second_tab="$(tab_of "$P_B")"
[ -n "$second_tab" ] || fail "no tab for the second channel"
drive click $second_tab
wait_for '[ "$(value pane)" = "$(channel_id "$P_B")" ]' 50 || fail "the second channel's tab did not come to the front"
sleep 0.5
drive click $(item "$browser")
wait_for '[ "$(field 3 "$(channel "$P_B")")" = 1 ] && [ "$(system_proxy ProxyServer)" = "127.0.0.1:$P_B" ]' 100
check "the second channel's toggle takes it over ($(system_proxy ProxyServer); first channel $(field 3 "$(channel "$P_A2")"), second $(field 3 "$(channel "$P_B")"))" \
  "[ \"\$(system_proxy ProxyServer)\" = 127.0.0.1:$P_B ] && [ \"\$(field 3 \"\$(channel $P_A2)\")\" = 0 ]"

# 3. Extraction from a page.
drive click $(item '##urlorkeyword')
drive type "$o/links.html"
drive click $(item GO)
wait_for '[ "$(field 4 "$(channel "$P_B")")" -ge 8 ] 2>/dev/null && [ "$(value crawl)" = 1 ]' 300
sleep 1
shot "$SHOTS/address_extraction.png"
check "GO fills the table from the page ($(field 4 "$(channel "$P_B")") nodes) and opens the crawler panes ($(value crawl))" \
  "[ \"\$(field 4 \"\$(channel $P_B)\")\" -ge 8 ] && [ \"\$(value crawl)\" = 1 ]"

# 4. The pop-ups.
for popup in filter export groups; do
  drive click $(point "$popup")
  wait_for '[ "$(value popup)" != "-" ]' 50
  sleep 0.6
  case "$popup" in filter) name=filter_popup ;; export) name=export_popup ;; groups) name=proxy_groups ;; esac
  shot "$SHOTS/$name.png"
  check "the $popup pop-up is open ($(value popup))" "[ \"\$(value popup)\" != - ]"
  drive esc
  wait_for '[ "$(value popup)" = "-" ]' 50
done

# 5. The second channel's group "spare" deleted: its delete button shows while the pointer is
# on its row, and takes the click.
drive click $(point groups)
wait_for '[ -n "$(nth_item "###name" 2)" ]' 50 || fail "the groups pop-up lists no second group"
sleep 0.6
drive move $(nth_item "###name" 2)
delete_label="$(value deletelabel)"
wait_for '[ -n "$(item "$delete_label")" ]' 50
drive click $(item "$delete_label")
wait_for '[ "$(field 3 "$(bar "$P_B")")" = 1 ]' 50
check "the delete button of the hovered group deletes it ($(field 3 "$(bar "$P_B")") group left)" \
  "[ \"\$(field 3 \"\$(bar $P_B)\")\" = 1 ]"
drive esc
wait_for '[ "$(value popup)" = "-" ]' 50

# 6. A rename, then a failover, on the third channel.
third_tab="$(tab_of "$P_C")"
[ -n "$third_tab" ] || fail "no tab for the third channel"
drive click $third_tab
wait_for '[ "$(value pane)" = "$(channel_id "$P_C")" ]' 50 || fail "the third channel's tab did not come to the front"
got="$(curl_ip "$P_C")"
wait_for '[ "$(field 1 "$(bar "$P_C")")" = 15 ] && [ "$(field 2 "$(bar "$P_C")")" = 0 ]' 100
check "the third channel's bar polls its figures, its mark on the first node ($(bar "$P_C")); curl leaves from '$got'" \
  "[ \"\$(field 1 \"\$(bar $P_C)\")\" = 15 ] && [ \"\$(field 2 \"\$(bar $P_C)\")\" = 0 ] && [ '$got' = 127.0.0.3 ]"
third_row="$(row_of "$P_C")"
other_row=$((third_row % 3 + 1))
drive click $(point channels)
wait_for '[ -n "$(nth_item "###td" 3)" ]' 100 || fail "the channel settings did not open"
sleep 0.5
drive click $(nth_item "###td" "$third_row")
drive ctrl a
drive type "renamed"
# Another row's box takes the focus, so that Escape leaves the typed name; Escape then steps out
# of that box and of the pop-up's table before it closes the pop-up.
drive click $(nth_item "###td" "$other_row")
for _ in 1 2 3 4; do
  drive esc
  wait_for '[ "$(value popup)" = "-" ]' 5 && break
done
wait_for '[ "$(value popup)" = "-" ]' 50 || fail "the channel settings did not close"
[ "$(name_of "$P_C")" = renamed ] || fail "the third channel was not renamed ('$(name_of "$P_C")')"
microsocks -i 127.0.0.1 -p "$P_SOCKS3" -b 127.0.0.2 >/dev/null 2>&1 & PIDS+=($!)
for _ in $(seq 100); do listening "$P_SOCKS3" && break; sleep 0.05; done
kill "$SOCKS2_PID"
got="$(curl_ip "$P_C")"
wait_for '[ "$(field 2 "$(bar "$P_C")")" = 1 ]' 100
check "after a rename and a failover the bar keeps its figures and address, the mark follows ($(bar "$P_C")); curl leaves from '$got'" \
  "[ \"\$(field 1 \"\$(bar $P_C)\")\" = 15 ] && [ \"\$(field 2 \"\$(bar $P_C)\")\" = 1 ] && [ \"\$(field 4 \"\$(bar $P_C)\")\" = 127.0.0.1:$P_C ] && [ '$got' = 127.0.0.2 ]"
finish
exit $status
