#!/usr/bin/env bash
# Pane channels end to end under Wine, with the real proxy core library: a loopback origin and
# a microsocks node; the program on three channel tabs opens a page through a temporary channel
# of that node (the fake browser, registered under App Paths, records the command line) and
# curl reaches the origin through that channel's proxy; command 300 makes a 2 by 2 grid whose new
# pane's channel really listens and carries curl to the origin; 300 again folds the grid and
# that channel stops listening; once the program has closed, the temporary channel is gone too.
# Usage: pane_channels_e2e.sh <panes_host> <wintool> <pane_command> <proxy.dll> <fake_browser>
set -u
HOST="$1"; WINTOOL="$2"; COMMAND="$3"; LIBRARY="$4"; FAKE="$5"
[ -n "${DISPLAY:-}" ] || { echo "e2e: no DISPLAY (run through scripts/test.sh)"; exit 1; }
for tool in microsocks curl python3; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing"; exit 1; }
done
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
HERE="$(dirname "$HOST")"
WORK="$HERE/pane_channels_run"
rm -rf "$WORK" && mkdir -p "$WORK/Fonts" "$WORK/temp" "$WORK/site"
cp "$HOST" "$LIBRARY" "$FAKE" "$WORK/"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WORK/Fonts/"
echo "hello through the pane channel" > "$WORK/site/hello.txt"
HOSTEXE="$WORK/$(basename "$HOST")"
PANES="$WORK/pane_channels.txt"
APP_PATHS='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe'

PIDS=()
cleanup() {
  wine64 reg delete "$APP_PATHS" /f >/dev/null 2>&1
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${PIDS[@]}"; do wait "$p" 2>/dev/null; done
}
trap cleanup EXIT
status=0
check() { if eval "$2"; then echo "e2e: ok   $1"; else echo "e2e: FAIL $1"; status=1; fi; }
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
through() { curl -s --max-time 10 -x "$1" "http://127.0.0.1:$ORIGIN/hello.txt"; }
# The first open pane the grid made, and its channel's port.
grid_port() { awk '$1 == "channel" && $3 == 1 && $4 == 0 && $5 == 1 && $6 > 0 { print $6; exit }' "$PANES" 2>/dev/null; }
open_panes() { awk '$1 == "channel" && $3 == 1 && $4 == 0' "$PANES" 2>/dev/null | wc -l; }
wait_for() { for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.1; done; return 1; }

read -r ORIGIN NODE < <(python3 "$(dirname "${BASH_SOURCE[0]}")/../support/free_ports.py" 2)
python3 -m http.server "$ORIGIN" --bind 127.0.0.1 --directory "$WORK/site" >/dev/null 2>&1 & PIDS+=($!)
microsocks -i 127.0.0.1 -p "$NODE" >/dev/null 2>&1 & PIDS+=($!)
wait_for "listening $ORIGIN && listening $NODE" 100 || { echo "e2e: the peers did not start"; exit 1; }

wine64 reg add "$APP_PATHS" /ve /d "$(winepath -w "$WORK/$(basename "$FAKE")")" /f >/dev/null 2>&1
export CORVO_FAKE_BROWSER_LOG="$(winepath -w "$WORK/browser_log.txt")"
export CORVO_E2E_NODE_LINK="socks5://127.0.0.1:$NODE"
export CORVO_E2E_NODE_PAGE="http://127.0.0.1:$ORIGIN/hello.txt"

(cd "$WORK" && wine64 "$HOSTEXE" --write-settings >/dev/null 2>&1)
(cd "$WORK" && exec wine64 "$HOSTEXE" >/dev/null 2>&1) &
pid=$!
if ! wine64 "$WINTOOL" wait Corvo 90; then echo "e2e: no window titled Corvo"; kill $pid; exit 1; fi
wait_for '[ "$(open_panes)" = 3 ]' 100

# The page through the node: the browser is told the temporary channel's address.
wait_for '[ -s "$WORK/browser_log.txt" ] || grep -q refused "$WORK/node_browse.txt" 2>/dev/null' 150
echo "e2e: node page: $(head -n 1 "$WORK/node_browse.txt" 2>/dev/null)"
line="$(head -n 1 "$WORK/browser_log.txt" 2>/dev/null)"
TEMP="$(sed -n 's/.*--proxy-server=\([^ ]*\).*/\1/p' <<<"$line")"
check "the node's page starts a browser through a temporary channel ($TEMP)" \
  "[ -n \"$TEMP\" ] && [[ \"\$line\" == *\"$CORVO_E2E_NODE_PAGE\"* ]]"
check "curl through the temporary channel reaches the origin" \
  "[ \"\$(through \"socks5h://$TEMP\")\" = 'hello through the pane channel' ]"

MAIN="$(awk '$1 == "main" { print $2 }' "$WORK/frame_state.txt")"
wine64 "$COMMAND" "$MAIN" 300
wait_for '[ -n "$(grid_port)" ]' 100
PORT="$(grid_port)"
check "command 300: the grid's new pane has a channel ($PORT)" "[ -n \"$PORT\" ]"
check "curl through the grid pane's channel reaches the origin" \
  "wait_for 'listening $PORT' 50 && [ \"\$(through \"http://127.0.0.1:$PORT\")\" = 'hello through the pane channel' ]"

wine64 "$COMMAND" "$MAIN" 300
wait_for "! listening ${PORT:-0}" 100
check "command 300 again: the grid pane's channel no longer listens" "[ -n \"$PORT\" ] && ! listening $PORT"
check "the temporary channel outlives the grid" "listening ${TEMP##*:}"

check "WM_CLOSE reaches the window titled Corvo" "wine64 \"$WINTOOL\" close Corvo"
for _ in $(seq 150); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then
  echo "e2e: FAIL still running 15 s after WM_CLOSE; the steps of its end begun so far:"
  sed 's/^/e2e:   /' "$WORK/shutdown_steps.txt" 2>/dev/null
  kill $pid; status=1
fi
check "closed: the temporary channel is gone" "[ -n \"$TEMP\" ] && ! listening ${TEMP##*:}"
exit $status
