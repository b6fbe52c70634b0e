#!/usr/bin/env bash
# The table's commands against the real library: one channel holding a microsocks node (leaving
# from 127.0.0.2), a tinyproxy node (leaving from 127.0.0.4) and a node on a port nobody
# listens on. Verify all and latency all must mark both live nodes valid with a latency and
# give the dead one text 125; curl through the channel's port must reach the origin through a
# live node; deleting the node the channel uses must move the channel to the other one.
# Usage: views_net.sh <wine64> <views_net_host.exe> <proxy.dll>
set -u
WINE="$1"; HOST="$2"; DLL="$3"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in microsocks tinyproxy curl python3; do
  command -v "$tool" >/dev/null || { echo "views net: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

WORK="$(mktemp -d /tmp/corvo-views-net.XXXXXX)"
PIDS=(); HOST_PID=""
cleanup() {
  [ -n "$HOST_PID" ] && { touch "$WORK/app/delete.go" "$WORK/app/stop.go"; sleep 1; kill "$HOST_PID" 2>/dev/null; wait "$HOST_PID" 2>/dev/null; }
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "views net: $*"; for f in tests.txt active.txt deleted.txt batch.log; do [ -f "$WORK/app/$f" ] && { echo "$f:"; cat "$WORK/app/$f"; }; done; exit 1; }

read -r P_ORIGIN P_SILENT P_SOCKS P_HTTP P_DEAD P_CHANNEL < <(python3 "$HERE/../support/free_ports.py" 6)
mkdir -p "$WORK/site" "$WORK/app/data"
echo "hello through the table's channel" > "$WORK/site/hello.txt"
python3 "$HERE/../proxycore_net/origin.py" "$WORK/site" "$P_ORIGIN" 127.0.0.1 "$P_SILENT" & PIDS+=($!)
microsocks -i 127.0.0.1 -p "$P_SOCKS" -b 127.0.0.2 >/dev/null 2>&1 & PIDS+=($!)
cat > "$WORK/tinyproxy.conf" <<CONF
Port $P_HTTP
Listen 127.0.0.1
Bind 127.0.0.4
Allow 127.0.0.1
Timeout 60
MaxClients 200
LogLevel Critical
CONF
tinyproxy -d -c "$WORK/tinyproxy.conf" >/dev/null 2>&1 & PIDS+=($!)
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
waitport() { for _ in $(seq 400); do listening "$1" && return 0; sleep 0.05; done; return 1; }
for port in "$P_ORIGIN" "$P_SOCKS" "$P_HTTP"; do waitport "$port" || fail "a peer did not start on $port"; done
listening "$P_DEAD" && fail "the dead port $P_DEAD answers"

cp "$HOST" "$WORK/app/views_net_host.exe"
cp "$DLL" "$WORK/app/proxy.dll"
o="http://127.0.0.1:$P_ORIGIN"
printf 'ProbeUrl=%s\r\nVerifyUrl=%s\r\nExitIpUrl=%s\r\nIpInfoUrl=%s\r\n' \
  "$o/generate_204" "$o/generate_204" "$o/ip" "$o/ip" > "$WORK/app/data/network.ini"
SOCKS_LINK="socks5://127.0.0.1:$P_SOCKS#microsocks"
HTTP_LINK="http://127.0.0.1:$P_HTTP#tinyproxy"
DEAD_LINK="socks5://127.0.0.1:$P_DEAD#dead"
cd "$WORK/app" || exit 1
"$WINE" views_net_host.exe write "$P_CHANNEL" "$SOCKS_LINK" "$HTTP_LINK" "$DEAD_LINK" </dev/null || fail "the settings file was not written"
[ -s settings.txt ] || fail "no settings.txt"

"$WINE" views_net_host.exe run "$o" </dev/null >host.log 2>&1 & HOST_PID=$!
for _ in $(seq 1200); do [ -s active.txt ] && break; kill -0 "$HOST_PID" 2>/dev/null || break; sleep 0.1; done
[ -s active.txt ] || fail "the batches did not end within 120 s"
line() { grep -F "$1 " tests.txt; }
grep -q "^batches ended" tests.txt || fail "a batch did not end"
no_response="$(sed -n 's/^no-response text //p' tests.txt)"
for link in "$SOCKS_LINK" "$HTTP_LINK"; do
  read -r _ _ valid _ latency _ cell < <(line "$link")
  [ "$valid" = 1 ] || fail "$link: no check mark after verify all"
  awk -v v="$latency" 'BEGIN { exit !(v > 0) }' || fail "$link: latency $latency after latency all"
  [ "$cell" = "$(printf '%.1f' "$latency")" ] || fail "$link: latency cell '$cell'"
  echo "views net: ok   $link valid, latency $latency ms"
done
read -r _ _ valid _ latency _ cell < <(line "$DEAD_LINK")
[ "$valid" = 0 ] || fail "the dead node got a check mark"
[ "$latency" = "-2.0" ] || fail "the dead node's latency is $latency, not -2"
[ -n "$no_response" ] && [ "$cell" = "$no_response" ] || fail "the dead node's cell is '$cell', not text 125 '$no_response'"
echo "views net: ok   dead node: no check mark, cell '$cell'"

exit_of() {  # exit_of <host:port>: the address a node leaves from
  case "$1" in
    "127.0.0.1:$P_SOCKS") echo 127.0.0.2 ;;
    "127.0.0.1:$P_HTTP") echo 127.0.0.4 ;;
    *) echo none ;;
  esac
}
x="127.0.0.1:$P_CHANNEL"
active="$(tr -d '\r\n' < active.txt)"
want="$(exit_of "$active")"
[ "$want" != none ] || fail "the channel uses '$active', not a live node"
for kind in "--socks5-hostname $x" "-x http://$x"; do
  got="$(curl -s -m 10 $kind "$o/ip")"
  [ "$got" = "$want" ] || fail "curl $kind left from '$got', not the active node's $want"
done
[ "$(curl -s -m 10 --socks5-hostname "$x" "$o/hello.txt")" = "hello through the table's channel" ] || fail "the file did not come through"
echo "views net: ok   curl through the channel's port left from $want ($active)"

touch delete.go
for _ in $(seq 300); do [ -s deleted.txt ] && break; kill -0 "$HOST_PID" 2>/dev/null || break; sleep 0.1; done
[ -s deleted.txt ] || fail "the active node was not deleted"
read -r _ before _ after _ left < deleted.txt
[ "$before" = "$active" ] || fail "deleted $before, not the active $active"
[ "$left" = 2 ] || fail "$left nodes left, not 2"
[ "$after" != "$before" ] || fail "the channel still uses the deleted node $before"
gone="$(exit_of "$before")"
got=""
for _ in $(seq 50); do
  got="$(curl -s -m 10 --socks5-hostname "$x" "$o/ip")"
  [ -n "$got" ] && [ "$got" != "$gone" ] && break
  sleep 0.2
done
[ -n "$got" ] && [ "$got" != "$gone" ] || fail "after the deletion curl left from '$got'"
echo "views net: ok   deleting $before moved the channel to $after (curl leaves from $got)"
touch stop.go
for _ in $(seq 300); do kill -0 "$HOST_PID" 2>/dev/null || break; sleep 0.1; done
wait "$HOST_PID"; rc=$?; HOST_PID=""
[ "$rc" = 0 ] || fail "the host ended with $rc"
exit 0
