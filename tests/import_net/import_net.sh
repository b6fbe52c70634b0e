#!/usr/bin/env bash
# The import pop-up's "type,host,user,password,port" lines against the real library: one line
# per plain family, each naming a peer on loopback that leaves from an address of its own, so
# that the origin's /ip tells which node carried a request, after a share link's node (microsocks,
# 127.0.0.8) that is made current first, so that an exit the channel found before is at hand:
#   socks5 without password (microsocks, 127.0.0.2), socks5 alice/secret (microsocks,
#   127.0.0.3), socks4 and socks4a (socks4_peer.py, 127.0.0.4 and 127.0.0.5), http alice/secret
#   (tinyproxy, 127.0.0.6), https (tls_proxy.py for "localhost", 127.0.0.7).
# Every imported node must pass verify all and latency all, carry curl's requests when made
# current (the library naming it as the channel's node, its server cell naming its own
# address), and export as the same server's share link does.
# Usage: import_net.sh <wine64> <import_net_host.exe> <proxy.dll>
set -u
WINE="$1"; HOST="$2"; DLL="$3"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PEERS="$HERE/../proxycore_net"
for tool in microsocks tinyproxy curl python3 openssl; do
  command -v "$tool" >/dev/null || { echo "import net: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

WORK="$(mktemp -d /tmp/corvo-import-net.XXXXXX)"
PIDS=(); HOST_PID=""
cleanup() {
  [ -n "$HOST_PID" ] && { kill "$HOST_PID" 2>/dev/null; wait "$HOST_PID" 2>/dev/null; }
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "import net: $*"
  for f in import.txt tests.txt active.txt exports.txt batch.log host.log; do [ -f "$WORK/app/$f" ] && { echo "$f:"; cat "$WORK/app/$f"; }; done
  exit 1
}

read -r P_ORIGIN P_SILENT P_SHARE P_S5 P_S5AUTH P_HTTP P_CHANNEL < <(python3 "$HERE/../support/free_ports.py" 7)
mkdir -p "$WORK/site" "$WORK/app/data"
echo "hello through an imported node" > "$WORK/site/hello.txt"
python3 "$PEERS/origin.py" "$WORK/site" "$P_ORIGIN" 127.0.0.1 "$P_SILENT" & PIDS+=($!)
microsocks -i 127.0.0.1 -p "$P_SHARE" -b 127.0.0.8 >/dev/null 2>&1 & PIDS+=($!)
microsocks -i 127.0.0.1 -p "$P_S5" -b 127.0.0.2 >/dev/null 2>&1 & PIDS+=($!)
microsocks -i 127.0.0.1 -p "$P_S5AUTH" -b 127.0.0.3 -u alice -P secret >/dev/null 2>&1 & PIDS+=($!)
python3 "$PEERS/socks4_peer.py" 127.0.0.4 "$WORK/s4.port" >/dev/null 2>&1 & PIDS+=($!)
python3 "$PEERS/socks4_peer.py" 127.0.0.5 "$WORK/s4a.port" >/dev/null 2>&1 & PIDS+=($!)
cat > "$WORK/tinyproxy.conf" <<CONF
Port $P_HTTP
Listen 127.0.0.1
Bind 127.0.0.6
Allow 127.0.0.1
BasicAuth alice secret
Timeout 60
MaxClients 200
LogLevel Critical
CONF
tinyproxy -d -c "$WORK/tinyproxy.conf" >/dev/null 2>&1 & PIDS+=($!)
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" \
  -keyout "$WORK/node.key" -out "$WORK/node.crt" >/dev/null 2>&1
python3 "$PEERS/tls_proxy.py" "$WORK/node.crt" "$WORK/node.key" "$WORK/https.port" 127.0.0.7 >/dev/null 2>&1 & PIDS+=($!)

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
waitport() { for _ in $(seq 400); do listening "$1" && return 0; sleep 0.05; done; return 1; }
waitfile() { for _ in $(seq 400); do [ -s "$1" ] && return 0; sleep 0.05; done; return 1; }
for f in s4.port s4a.port https.port; do waitfile "$WORK/$f" || fail "a peer did not write $f"; done
P_S4="$(cat "$WORK/s4.port")"; P_S4A="$(cat "$WORK/s4a.port")"; P_HTTPS="$(cat "$WORK/https.port")"
for port in "$P_ORIGIN" "$P_SHARE" "$P_S5" "$P_S5AUTH" "$P_S4" "$P_S4A" "$P_HTTP" "$P_HTTPS"; do
  waitport "$port" || fail "a peer did not start on $port"
done

# The lines as a user types them into the pop-up, and each server's share link.
cat > "$WORK/app/lines.txt" <<LINES
socks5://127.0.0.1:$P_SHARE
socks5,127.0.0.1,,,$P_S5
socks5,127.0.0.1,alice,secret,$P_S5AUTH
socks4,127.0.0.1,,,$P_S4
socks4a,127.0.0.1,,,$P_S4A
http,127.0.0.1,alice,secret,$P_HTTP
https,localhost,,,$P_HTTPS
LINES
cat > "$WORK/app/links.txt" <<LINKS
socks5://127.0.0.1:$P_SHARE
socks5://127.0.0.1:$P_S5
socks5://alice:secret@127.0.0.1:$P_S5AUTH
socks4://127.0.0.1:$P_S4
socks4a://127.0.0.1:$P_S4A
http://alice:secret@127.0.0.1:$P_HTTP
https://localhost:$P_HTTPS
LINKS
EXITS=(127.0.0.8 127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5 127.0.0.6 127.0.0.7)

cp "$HOST" "$WORK/app/import_net_host.exe"
cp "$DLL" "$WORK/app/proxy.dll"
o="http://127.0.0.1:$P_ORIGIN"
printf 'ProbeUrl=%s\r\nVerifyUrl=%s\r\nExitIpUrl=%s\r\nIpInfoUrl=%s\r\n' \
  "$o/generate_204" "$o/generate_204" "$o/ip" "$o/ip" > "$WORK/app/data/network.ini"
cd "$WORK/app" || exit 1
"$WINE" import_net_host.exe write "$P_CHANNEL" </dev/null || fail "the settings file was not written"
[ -s settings.txt ] || fail "no settings.txt"

export CORVO_NODE_CERT="Z:${WORK//\//\\}\\node.crt"
"$WINE" import_net_host.exe run "$o" lines.txt links.txt </dev/null >host.log 2>&1 & HOST_PID=$!
x="127.0.0.1:$P_CHANNEL"
for i in "${!EXITS[@]}"; do
  for _ in $(seq 1800); do [ -s "ready$i" ] && break; kill -0 "$HOST_PID" 2>/dev/null || break; sleep 0.1; done
  [ -s "ready$i" ] || fail "node $i was not made current"
  {
    echo "socks5 $(curl -s -m 10 --socks5-hostname "$x" "$o/ip")"
    echo "http $(curl -s -m 10 -x "http://$x" "$o/ip")"
    echo "file $(curl -s -m 10 --socks5-hostname "$x" "$o/hello.txt")"
  } > "seen$i.tmp"
  mv "seen$i.tmp" "seen$i"
done
for _ in $(seq 600); do kill -0 "$HOST_PID" 2>/dev/null || break; sleep 0.1; done
wait "$HOST_PID"; rc=$?; HOST_PID=""
[ "$rc" = 0 ] || fail "the host ended with $rc"

[ "$(head -1 import.txt)" = "7 nodes" ] || fail "the import gave '$(head -1 import.txt)', not 7 nodes"
grep -q "^batches ended" tests.txt || fail "a batch did not end"
failed=0
for i in "${!EXITS[@]}"; do
  problems=""
  read -r _ _ valid _ latency < <(grep "^$i valid" tests.txt)
  [ "$valid" = 1 ] || problems="$problems; no check mark after verify all"
  awk -v v="$latency" 'BEGIN { exit !(v > 0) }' || problems="$problems; latency $latency after latency all"
  key="$(sed -n "s/^$i \([^ ]*\) .*/\1/p" active.txt)"
  active="$(sed -n "s/^$i [^ ]* active=\([^ ]*\) .*/\1/p" active.txt)"
  cell="$(sed -n "s/^$i .* cell=//p" active.txt)"
  [ "$active" = "$key" ] || problems="$problems; the library's node is '$active', not $key"
  # The server cell names the node's own server, or the exit it found through that node.
  [[ "$cell" == 127.0.0.1* || "$cell" == "${EXITS[$i]}"* ]] || problems="$problems; its server cell shows '$cell'"
  for kind in socks5 http; do
    got="$(sed -n "s/^$kind //p" "seen$i")"
    [ "$got" = "${EXITS[$i]}" ] || problems="$problems; curl ($kind) left from '$got', not ${EXITS[$i]}"
  done
  [ "$(sed -n 's/^file //p' "seen$i")" = "hello through an imported node" ] || problems="$problems; the file did not come through"
  for kind in url json clash v2ray singbox; do
    grep -q "^$i $kind same$" exports.txt || problems="$problems; its $kind export differs from its share link's"
  done
  if [ -n "$problems" ]; then
    echo "import net: FAIL '$(sed -n "$((i + 1))p" lines.txt)'${problems}"
    failed=1
  else
    echo "import net: ok   '$(sed -n "$((i + 1))p" lines.txt)' tested, carried curl from ${EXITS[$i]}, exports as its share link"
  fi
done
[ "$failed" = 0 ] || fail "imported nodes failed"
exit 0
