#!/usr/bin/env bash
# Starts real peers on loopback (four microsocks, one with a password, one that is stopped on
# request and one behind a slow relay, also stopped on request; tinyproxy; the python origin
# server and an HTTPS one with an untrusted certificate), then runs the Windows test
# executable's Peers* tests under Wine and plays curl as a client of the channel the tests
# open. With "bench <exe>" it runs the benchmark
# instead and prints its figures.
# Usage: peers_test.sh <wine64> <test exe> [bench <bench exe> [<bench argument>]]
set -u
WINE="$1"
TEST_EXE="$2"
MODE="${3:-test}"
BENCH_EXE="${4:-}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

for tool in microsocks tinyproxy curl python3; do
  command -v "$tool" >/dev/null || { echo "peers: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

WORK="$(mktemp -d /tmp/corvo-peers.XXXXXX)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

read -r P_ORIGIN P_SILENT P_SOCKS_A P_SOCKS_B P_HTTP P_DEAD P_SOCKS_C P_TLS P_SOCKS_SLOW < <(python3 "$HERE/../support/free_ports.py" 9)

# The served site: files for downloads and speed tests, a subscription, a small crawl tree.
SITE="$WORK/site"
mkdir -p "$SITE/crawl"
echo "hello through the channel" > "$SITE/hello.txt"
head -c 33554432 /dev/zero > "$SITE/big.bin"
cat > "$WORK/links.txt" <<LINKS
socks5://127.0.0.1:$P_SOCKS_A#nodeA
socks5://corvo:s3cret@127.0.0.1:$P_SOCKS_B#nodeB
http://127.0.0.1:$P_HTTP#nodeHttp
vmess://eyJ2IjoiMiIsInBzIjoidm0iLCJhZGQiOiIxMjcuMC4wLjEiLCJwb3J0IjoiNDQzIiwiaWQiOiIxMjM0NTY3OC0xMjM0LTEyMzQtMTIzNC0xMjM0NTY3ODkwMTIiLCJhaWQiOiIwIiwibmV0IjoidGNwIn0=
trojan://pass@127.0.0.1:443#tr
ss://YWVzLTI1Ni1nY206cGFzcw@127.0.0.1:8388#ss
LINKS
base64 -w 76 "$WORK/links.txt" > "$SITE/sub.txt"
# The default split-rule list as an AutoProxy list in base64.
printf '[AutoProxy 0.2.9]\n! comment\n||blocked.example\n.other.example\n@@||allowed.example\n' | base64 -w 64 > "$SITE/rules.txt"
cat > "$SITE/crawl/index.html" <<HTML
<html><body>start page socks5://10.0.0.1:1080 <a href="a.html">a</a> mail: crawl.start@example.org
<a href="mailto:x@example.org">m</a></body></html>
HTML
cat > "$SITE/crawl/a.html" <<HTML
<html><body>depth one trojan://pw@10.0.0.2:443#one <a href='b.html'>b</a> <a href="/crawl/index.html">back</a></body></html>
HTML
cat > "$SITE/crawl/b.html" <<HTML
<html><body>depth two socks5://10.0.0.3:1080 call 13800138000 <a href="c.html">c</a></body></html>
HTML
cat > "$SITE/crawl/c.html" <<HTML
<html><body>depth three socks5://10.0.0.4:1080 <a href="d.html">d</a></body></html>
HTML
cat > "$SITE/crawl/d.html" <<HTML
<html><body>depth four socks5://10.0.0.5:1080</body></html>
HTML

# The same links written into a page's markup, where '&' and '<' stand as character
# references, and into a plain text, where the same characters mean themselves.
mkdir -p "$SITE/entity"
cat > "$SITE/entity/page.html" <<'HTML'
<html><body><p>text trojan://pw@127.0.0.1:443?type=tcp&amp;sni=example.com#Text</p>
<a href="trojan://pw@127.0.0.1:8443?type=tcp&#x26;sni=attr.example#Attr">attribute</a>
<code>&lt;trojan://pw@127.0.0.1:9443?type=tcp&#38;sni=dec.example#Dec&gt;</code></body></html>
HTML
printf '%s\n' 'text trojan://pw@127.0.0.1:443?type=tcp&amp;sni=example.com#Text' > "$SITE/entity/page.txt"

python3 "$HERE/origin.py" "$SITE" "$P_ORIGIN" 127.0.0.1,127.0.0.5 "$P_SILENT" & PIDS+=($!)
# Each node leaves from its own loopback address, so the origin's /ip tells which node
# carried a request.
microsocks -i 127.0.0.1 -p "$P_SOCKS_A" -b 127.0.0.2 >/dev/null 2>&1 & PIDS+=($!)
microsocks -i 127.0.0.1 -p "$P_SOCKS_B" -b 127.0.0.3 -u corvo -P s3cret >/dev/null 2>&1 & PIDS+=($!)
cat > "$WORK/tinyproxy.conf" <<CONF
Port $P_HTTP
Listen 127.0.0.1
Bind 127.0.0.4
Allow 127.0.0.1
Timeout 60
MaxClients 2000
LogLevel Critical
CONF
tinyproxy -d -c "$WORK/tinyproxy.conf" >/dev/null 2>&1 & PIDS+=($!)
# Node C is stopped while the tests run (they ask for it with the file "stopC").
microsocks -i 127.0.0.1 -p "$P_SOCKS_C" -b 127.0.0.6 >/dev/null 2>&1 & PID_C=$!
PIDS+=($PID_C)
# A working node that is slow: microsocks leaving from 127.0.0.7 behind a relay that waits
# 300 ms before each connection and counts them; the relay is stopped on request ("stopSlow").
microsocks -i 127.0.0.1 -p "$P_SOCKS_SLOW" -b 127.0.0.7 >/dev/null 2>&1 & PIDS+=($!)
python3 "$HERE/slow_relay.py" "$P_SOCKS_SLOW" 300 "$WORK/slow.port" "$WORK/slow.count" >/dev/null 2>&1 & PID_SLOW=$!
PIDS+=($PID_SLOW)
# An HTTPS origin whose certificate nobody trusts: fetches from it must be refused.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" \
  -keyout "$WORK/tls.key" -out "$WORK/tls.crt" >/dev/null 2>&1
# Asked for "localhost" (by SNI), the same server shows a certificate for that name issued by
# an authority of its own, which no one trusts either.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Corvo Test Authority" \
  -keyout "$WORK/ca.key" -out "$WORK/ca.crt" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$WORK/leaf.key" -out "$WORK/leaf.csr" >/dev/null 2>&1
printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' > "$WORK/leaf.ext"
openssl x509 -req -in "$WORK/leaf.csr" -CA "$WORK/ca.crt" -CAkey "$WORK/ca.key" -CAcreateserial -days 1 \
  -extfile "$WORK/leaf.ext" -out "$WORK/leaf.crt" >/dev/null 2>&1
python3 - "$SITE" "$P_TLS" "$WORK/tls.crt" "$WORK/tls.key" "$WORK/leaf.crt" "$WORK/leaf.key" >/dev/null 2>&1 <<'PY' & PIDS+=($!)
import http.server, os, ssl, sys
os.chdir(sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), http.server.SimpleHTTPRequestHandler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[3], sys.argv[4])
issued = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
issued.load_cert_chain(sys.argv[5], sys.argv[6])
def pick(sock, name, ctx):
    if name == "localhost":
        sock.context = issued
context.sni_callback = pick
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
PY

# Wait until every peer answers.
for _ in $(seq 100); do [ -s "$WORK/slow.port" ] && break; sleep 0.05; done
P_SLOW="$(cat "$WORK/slow.port" 2>/dev/null)"
for port in "$P_ORIGIN" "$P_SOCKS_A" "$P_SOCKS_B" "$P_HTTP" "$P_SILENT" "$P_SOCKS_C" "$P_TLS" "$P_SOCKS_SLOW" "$P_SLOW"; do
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
  done
done

WIN_WORK="Z:${WORK//\//\\}"
cat > "$WORK/peers.env" <<ENV
ORIGIN=127.0.0.1:$P_ORIGIN
SILENT=127.0.0.1:$P_SILENT
DEAD=127.0.0.1:$P_DEAD
SOCKS_A=socks5://127.0.0.1:$P_SOCKS_A
SOCKS_B=socks5://corvo:s3cret@127.0.0.1:$P_SOCKS_B
SOCKS_B_NOPASS=socks5://127.0.0.1:$P_SOCKS_B
HTTP=http://127.0.0.1:$P_HTTP
SOCKS_C=socks5://127.0.0.1:$P_SOCKS_C
SLOW=socks5://127.0.0.1:$P_SLOW
TLS=127.0.0.1:$P_TLS
WORK=$WIN_WORK
ENV
# An HTTPS proxy node (TLS to the proxy, then CONNECT) whose certificate names "localhost":
# the tests that use it trust that certificate for their run only.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" \
  -keyout "$WORK/node.key" -out "$WORK/node.crt" >/dev/null 2>&1
python3 "$HERE/tls_proxy.py" "$WORK/node.crt" "$WORK/node.key" "$WORK/tls_node.port" >/dev/null 2>&1 & PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/tls_node.port" ] && break; sleep 0.05; done
echo "HTTPS_NODE=https://localhost:$(cat "$WORK/tls_node.port" 2>/dev/null)" >> "$WORK/peers.env"
echo "HTTPS_NODE_CERT=$WIN_WORK\\node.crt" >> "$WORK/peers.env"
export CORVO_PEERS="$WIN_WORK\\peers.env"

if [ "$MODE" = "bench" ]; then
  "$WINE" "$BENCH_EXE" ${5:+"$5"}
  exit $?
fi

# curl plays the channel's client when the tests ask for it (steps 1 and 2 for the library's
# own channel, 3 for a channel made through the DLL's entry points): "stepN" appears with the
# channel's port, "doneN" tells the test the answers are in "resultsN".
curl_driver() {
  for step in 1 2 3; do
    for _ in $(seq 600); do [ -f "$WORK/step$step" ] && break; sleep 0.1; done
    [ -f "$WORK/step$step" ] || return
    port="$(cat "$WORK/step$step")"
    o="http://127.0.0.1:$P_ORIGIN"
    {
      echo "http=$(curl -s -m 10 -x "http://127.0.0.1:$port" "$o/ip")"
      echo "connect=$(curl -s -m 10 -p -x "http://127.0.0.1:$port" "$o/ip")"
      echo "socks4a=$(curl -s -m 10 --socks4a "127.0.0.1:$port" "$o/ip")"
      echo "socks5=$(curl -s -m 10 --socks5-hostname "127.0.0.1:$port" "$o/ip")"
      echo "file=$(curl -s -m 10 --socks5 "127.0.0.1:$port" "$o/hello.txt")"
    } > "$WORK/results$step.tmp"
    mv "$WORK/results$step.tmp" "$WORK/results$step"
  done
}
curl_driver & DRIVER=$!
PIDS+=($DRIVER)

# Stops a node when a test asks ("stop<name>"), and says so ("stopped<name>") once its port
# refuses connections.
stop_driver() {  # stop_driver <name> <pid> <port>
  for _ in $(seq 6000); do [ -f "$WORK/stop$1" ] && break; sleep 0.1; done
  [ -f "$WORK/stop$1" ] || return
  kill "$2" 2>/dev/null
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$3") 2>/dev/null || break
    sleep 0.05
  done
  touch "$WORK/stopped$1"
}
stop_driver C "$PID_C" "$P_SOCKS_C" & PIDS+=($!)
stop_driver Slow "$PID_SLOW" "$P_SLOW" & PIDS+=($!)

# Through the GoogleTest wrapper, which fails the entry unless the program's XML report is whole
# and its output free of crash messages. The test command collects one report per ctest entry
# in a folder (GTEST_OUTPUT): this entry's is its own, proxycore_net_peers.xml.
python3 "$HERE/../harness_gtest/gtest_run.py" --name proxycore_net_peers --emulator "$WINE" --report-dir "$PWD" \
  -- "$TEST_EXE" --gtest_color=no --gtest_filter='Peers*'
exit $?
