#!/usr/bin/env bash
# The node editor and the chain builder end to end under Wine, in the program's window, with
# our proxy.dll, microsocks (leaving from 127.0.0.2) and the test origin. The channel (global
# mode) starts on a socks5 node whose port nobody listens on:
#  1. the add button, the type "socks5" chosen from the list, the server and port typed field by
#     field, Save: the node is in the table; a double click makes it the channel's node and curl
#     through the channel's port reaches the origin from 127.0.0.2;
#     the marks of the rows clicked: the current-node mark of another row moves the channel
#     there (curl follows), the lock locks the channel on its row and lets go on a second click,
#     the delete-protection mark protects a node that the delete button then keeps;
#  2. the node edited, its port changed to a closed one and saved: curl through the channel fails;
#  3. a vless reality node and a wireguard node opened in the editor (screenshots
#     node_editor_vless_reality.png, node_editor_wireguard.png); the vless node's name changed
#     and saved shows in the table's remarks column;
#  4. the chain of three hops opened from the table (screenshot chain_builder.png) and tested:
#     our library cannot carry a chain, the verdict is text 355 ("proxy invalid");
#  5. the same chain tested with the engine test double as the library, which answers 204 (after
#     an Escape with nothing to stop), its progress bar gone within a second of the verdict:
#     the verdict is text 354 ("proxy valid"); two nodes of one address, named by it, then
#     join the channel: the builder tells them apart by their ports, and a click highlights the
#     one clicked (screenshot chain_builder_same_address.png).
# Usage: editor_e2e.sh <editor_host.exe> <proxy.dll> <editor_double_host.exe> <driver.exe>
#                      <wintool.exe> <screenshot folder>
set -u
HOST="$1"; DLL="$2"; DOUBLE_HOST="$3"; DRIVER="$4"; WINTOOL="$5"; SHOTS="$6"
WORK="$(dirname "$HOST")/editor_e2e_run"
STATE=""
source "$(dirname "${BASH_SOURCE[0]}")/net_e2e_common.sh"
rm -rf "$WORK" && mkdir -p "$WORK/real/Fonts" "$WORK/double/Fonts" "$SHOTS"
fail() { echo "e2e: FAIL $*"; [ -f "$STATE" ] && { echo "state:"; cat "$STATE"; }; exit 1; }
# start <folder> <host.exe>: the host over the settings it writes there, until its table shows
start() {
  local dir="$1" exe="$2"
  STATE="$dir/editor_state.txt"
  (cd "$dir" && wine64 "$exe" --write-editor-settings >/dev/null 2>&1)
  [ -s "$dir/settings.txt" ] || fail "the settings file was not written in $dir"
  (cd "$dir" && exec wine64 "$exe" >/dev/null 2>&1) &
  APP_PID=$!
  wine64 "$WINTOOL" wait Corvo 90 || fail "no window titled Corvo"
  wait_for '[ -n "$(point row0)" ] && [ -n "$(point add)" ]' 300 || fail "the table was not drawn"
  sleep 1
}
# open_editor <button> <type>: the button clicked until the editor shows a record of that type
open_editor() {
  drive click $(point "$1")
  wait_for "[ \"\$(value editor)\" = 1 ] && [ \"\$(value type)\" = '$2' ]" 100
}
close_editor() {
  drive click $(point close)
  wait_for '[ "$(value editor)" = 0 ]' 50
}
curl_ip() { curl -s -m 8 --socks5-hostname "127.0.0.1:$P_CHANNEL" "http://127.0.0.1:$P_ORIGIN/ip"; }

read -r P_ORIGIN P_SILENT P_SOCKS P_DEAD P_CLOSED P_CHANNEL < <(free_ports)
mkdir -p "$WORK/site"
start_peers "$WORK/site" "$P_ORIGIN" "$P_SILENT" "$P_SOCKS"

for side in real double; do
  cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WORK/$side/Fonts/"
  echo "$P_CHANNEL $P_SOCKS $P_DEAD" > "$WORK/$side/editor_ports.txt"
done
cp "$HOST" "$WORK/real/"
cp "$DLL" "$WORK/real/proxy.dll"
cp "$DOUBLE_HOST" "$(dirname "$DOUBLE_HOST")/proxy.dll" "$WORK/double/"
network_ini "$WORK/real" "http://127.0.0.1:$P_ORIGIN"

start "$WORK/real" "$WORK/real/$(basename "$HOST")"
wait_for '[ "$(value active)" = "127.0.0.1:$P_DEAD" ]' 200
check "the channel starts on the dead node ($(value active)); curl through it fails" \
  "[ \"\$(value active)\" = 127.0.0.1:$P_DEAD ] && [ -z \"\$(curl_ip)\" ]"

# 1. A socks5 node typed field by field.
drive click $(point add)
wait_for '[ "$(value editor)" = 1 ] && [ -n "$(point typebox)" ]' 100 || fail "the add button opened no editor"
drive click $(point typebox)
wait_for '[ -n "$(point socks5item)" ]' 50 || fail "the type list did not open"
# The list is placed in its first frames: its item is read once it stands.
sleep 0.6
drive click $(point socks5item)
wait_for '[ "$(value type)" = socks5 ] && [ -n "$(point field_server)" ]' 50 || fail "socks5 was not chosen"
drive click $(point field_server)
drive type 127.0.0.1
drive click $(point field_Channelhttp)
drive ctrl a
drive type "$P_SOCKS"
sleep 0.5
shot "$SHOTS/node_editor_socks5_typed.png"
drive click $(point save)
wait_for '[ "$(value nodes)" = 5 ]' 100
check "Save adds the typed node ($(value node4))" "[ \"\$(value node4)\" = 'socks5 127.0.0.1:$P_SOCKS' ]"
close_editor || fail "Close did not close the editor"
drive dblclick $(point row4)
wait_for '[ "$(value active)" = "127.0.0.1:$P_SOCKS" ]' 100
got="$(curl_ip)"
check "a double click makes it the channel's node ($(value active)); curl leaves from '$got'" \
  "[ \"\$(value active)\" = 127.0.0.1:$P_SOCKS ] && [ '$got' = 127.0.0.2 ]"

# 1b. The marks of the rows, each shown while its row is hovered and clicked with the pointer.
drive click $(point current_0)
wait_for '[ "$(value active)" = "127.0.0.1:$P_DEAD" ]' 100
got="$(curl_ip)"
check "the current mark of row 0 makes the dead node the channel's ($(value active), flags $(value flags0)): curl fails ('$got')" \
  "[ \"\$(value active)\" = 127.0.0.1:$P_DEAD ] && [ \"\$(value flags0)\" = '0 1' ] && [ -z '$got' ]"
drive click $(point current_4)
wait_for '[ "$(value active)" = "127.0.0.1:$P_SOCKS" ]' 100
got="$(curl_ip)"
check "the current mark of row 4 makes the typed node the channel's again ($(value active), flags $(value flags4)): curl leaves from '$got'" \
  "[ \"\$(value active)\" = 127.0.0.1:$P_SOCKS ] && [ \"\$(value flags4)\" = '0 1' ] && [ '$got' = 127.0.0.2 ]"
drive click $(point lock_0)
wait_for '[ "$(value lock)" = "1 0" ] && [ "$(value active)" = "127.0.0.1:$P_DEAD" ]' 100
check "the lock of row 0 locks the channel on that node (lock and index '$(value lock)', $(value active))" \
  "[ \"\$(value lock)\" = '1 0' ] && [ \"\$(value active)\" = 127.0.0.1:$P_DEAD ]"
drive click $(point lock_0)
wait_for '[ "$(value lock)" = "0 0" ]' 100
check "a second click lets the lock go ('$(value lock)')" "[ \"\$(value lock)\" = '0 0' ]"
drive click $(point current_4)
wait_for '[ "$(value active)" = "127.0.0.1:$P_SOCKS" ]' 100 || fail "the typed node did not become the channel's again"
drive click $(point protect_1)
wait_for '[ "$(value flags1)" = "1 0" ]' 100
drive click $(point row1)
wait_for '[ "$(value selected)" = 1 ]' 50
drive click $(point delete)
wait_for '[ "$(value toast)" = "$(value protected)" ]' 50
check "the protection mark of row 1 protects its node ($(value flags1)); the delete button then keeps it ($(value nodes) nodes, '$(value toast)')" \
  "[ \"\$(value flags1)\" = '1 0' ] && [ \"\$(value nodes)\" = 5 ] && [ \"\$(value node1)\" = 'vless 203.0.113.5:443' ] && [ \"\$(value toast)\" = \"\$(value protected)\" ]"

# 2. Its port changed to a closed one.
drive click $(point row4)
open_editor edit socks5 || fail "the edit button opened no socks5 record"
drive click $(point field_Channelhttp)
drive ctrl a
drive type "$P_CLOSED"
drive click $(point save)
wait_for '[ "$(value node4)" = "socks5 127.0.0.1:$P_CLOSED" ]' 100
close_editor
wait_for '[ "$(value active)" = "127.0.0.1:$P_CLOSED" ]' 100
got="x"
for _ in $(seq 20); do got="$(curl_ip)"; [ -z "$got" ] && break; sleep 0.3; done
check "the port saved as $P_CLOSED ($(value node4)), the channel follows it ($(value active)): curl fails ('$got')" \
  "[ \"\$(value node4)\" = 'socks5 127.0.0.1:$P_CLOSED' ] && [ \"\$(value active)\" = 127.0.0.1:$P_CLOSED ] && [ -z '$got' ]"

# 3. The editor over a vless reality node and a wireguard node.
drive click $(point row1)
open_editor edit vless; sleep 0.8
shot "$SHOTS/node_editor_vless_reality.png"
check "the editor shows the vless reality node ($(value type), $(grep -c '^field_' "$STATE") rows)" \
  "[ \"\$(value type)\" = vless ] && [ -n \"\$(point field_publicKey)\" ]"
# Its name changed and saved: the table's remarks column shows the new name.
drive click $(point field_name)
drive ctrl a
drive type "JP Renamed"
drive click $(point save)
wait_for '[ "$(value remarks1)" = "b831381d-6324-4d53-ad4f-8cda48b30811,JP Renamed" ]' 100
check "a saved name shows in the remarks column ('$(value remarks1)')" \
  "[ \"\$(value remarks1)\" = 'b831381d-6324-4d53-ad4f-8cda48b30811,JP Renamed' ]"
close_editor
drive click $(point row2)
open_editor edit wireguard; sleep 0.8
shot "$SHOTS/node_editor_wireguard.png"
check "the editor shows the wireguard node ($(value type), $(grep -c '^field_' "$STATE") rows)" \
  "[ \"\$(value type)\" = wireguard ] && [ -n \"\$(point field_PrivateKey)\" ]"
close_editor

# 4. The chain builder over the chain of three hops, tested through our library.
drive click $(point row3)
drive click $(point edit)
wait_for '[ "$(value hops)" = 3 ] && [ -n "$(point chaintest)" ]' 100
sleep 0.8
shot "$SHOTS/chain_builder.png"
check "the chain opens in the builder with its three hops ($(value hops), $(value popup))" "[ \"\$(value hops)\" = 3 ]"
drive click $(point chaintest)
wait_for '[ "$(value toast)" = "$(value invalid)" ]' 300
check "our library's chain test: '$(value toast)' (text 355 '$(value invalid)')" \
  "[ \"\$(value toast)\" = \"\$(value invalid)\" ]"
finish

# 5. The same chain with the double answering 204, after an Escape with no test to stop: the
#    chain test's progress bar goes within a second of the verdict.
start "$WORK/double" "$WORK/double/$(basename "$DOUBLE_HOST")"
drive esc
drive click $(point row3)
drive click $(point edit)
wait_for '[ "$(value hops)" = 3 ] && [ -n "$(point chaintest)" ]' 100 || fail "the builder did not open over the double"
drive click $(point chaintest)
wait_for '[ "$(value toast)" = "$(value valid)" ]' 100
check "a chain test answered 204: '$(value toast)' (text 354 '$(value valid)')" \
  "[ \"\$(value toast)\" = \"\$(value valid)\" ]"
# The bar runs out within a second of the job's end by the program's own clock (the headless
# progress tests time that); the wide bound here only tells a bar that runs out from one left
# standing.
from=$(date +%s%N)
wait_for '[ "$(value progress)" = 0 ]' 300
took=$(( ($(date +%s%N) - from) / 1000000 ))
check "the chain test's progress bar is gone ${took} ms after the verdict was seen (progress $(value progress))" \
  "[ \"\$(value progress)\" = 0 ] && [ $took -le 30000 ]"
finish

# 5b. Two nodes of one address in the builder.
start "$WORK/double" "$WORK/double/$(basename "$DOUBLE_HOST")"
touch "$WORK/double/editor_twins.txt"
wait_for '[ "$(value nodes)" = 6 ]' 50 || fail "the two nodes of one address did not join"
drive click $(point chain)
wait_for '[ -n "$(point candidate4)" ]' 100 || fail "the builder did not open over the two nodes"
drive click $(point candidate4)
wait_for '[ "$(value selectedcandidate)" = 4 ]' 50
drive move 5 5
sleep 0.8
shot "$SHOTS/chain_builder_same_address.png"
check "a click on the second node of one address selects it alone (selected $(value selectedcandidate))" \
  "[ \"\$(value selectedcandidate)\" = 4 ]"
finish
exit $status
