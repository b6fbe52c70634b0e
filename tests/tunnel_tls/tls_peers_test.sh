#!/usr/bin/env bash
# Starts the TLS layer's peers on loopback: tls_peers.py (echo servers with good, self-signed
# and wrongly named certificates, a server that closes mid-handshake, one that says goodbye
# with close_notify, an origin and a fallback) and Debian's trojan server with a certificate
# from a test authority made here. The test program trusts that authority for its run. Then
# runs the program's Peers* tests under Wine; with "bench <exe>" runs the benchmark instead.
# Usage: tls_peers_test.sh <wine64> <test exe> [bench <bench exe>]
set -u
WINE="$1"
TEST_EXE="$2"
MODE="${3:-test}"
BENCH_EXE="${4:-}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

for tool in openssl python3 trojan; do
  command -v "$tool" >/dev/null || { echo "tls peers: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

WORK="$(mktemp -d /tmp/corvo-tls-peers.XXXXXX)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# A test authority and two certificates it issues; a self-signed one nobody issued.
cert() {  # cert <name> <subject alt name> : a key and a certificate issued by the test authority
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$WORK/$1.key" -out "$WORK/$1.csr" >/dev/null 2>&1
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "$2" > "$WORK/$1.ext"
  openssl x509 -req -in "$WORK/$1.csr" -CA "$WORK/ca.crt" -CAkey "$WORK/ca.key" -CAcreateserial -days 2 \
    -extfile "$WORK/$1.ext" -out "$WORK/$1.crt" >/dev/null 2>&1
}
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Corvo TLS Layer Test Authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$WORK/ca.key" -out "$WORK/ca.crt" >/dev/null 2>&1
cert localhost DNS:localhost
cert other.example DNS:other.example
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" \
  -keyout "$WORK/self.key" -out "$WORK/self.crt" >/dev/null 2>&1

python3 "$HERE/tls_peers.py" "$WORK" "$WORK/ca.crt" "$WORK/localhost.crt" "$WORK/localhost.key" \
  "$WORK/self.crt" "$WORK/self.key" "$WORK/other.example.crt" "$WORK/other.example.key" >"$WORK/peers.out" 2>&1 &
PIDS+=($!)
for _ in $(seq 200); do [ -s "$WORK/ports.env" ] && break; sleep 0.05; done
[ -s "$WORK/ports.env" ] || { echo "tls peers: tls_peers.py did not start"; cat "$WORK/peers.out"; exit 1; }
# shellcheck disable=SC1091
source "$WORK/ports.env"

P_TROJAN="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
# A wrong password is handed to remote_addr: the fallback, never the origin.
cat > "$WORK/trojan.json" <<JSON
{
  "run_type": "server",
  "local_addr": "127.0.0.1",
  "local_port": $P_TROJAN,
  "remote_addr": "127.0.0.1",
  "remote_port": $FALLBACK,
  "password": ["corvo-trojan-pass"],
  "log_level": 1,
  "ssl": {
    "cert": "$WORK/localhost.crt",
    "key": "$WORK/localhost.key",
    "key_password": "",
    "prefer_server_cipher": true,
    "alpn": ["http/1.1"],
    "reuse_session": true,
    "session_ticket": false,
    "session_timeout": 600,
    "plain_http_response": "",
    "curves": "",
    "dhparam": ""
  },
  "tcp": {"prefer_ipv4": true, "no_delay": true, "keep_alive": true, "reuse_port": false,
          "fast_open": false, "fast_open_qlen": 20},
  "mysql": {"enabled": false}
}
JSON
trojan -c "$WORK/trojan.json" >"$WORK/trojan.log" 2>&1 & PIDS+=($!)
for _ in $(seq 200); do (exec 3<>"/dev/tcp/127.0.0.1/$P_TROJAN") 2>/dev/null && break; sleep 0.05; done

WIN_WORK="Z:${WORK//\//\\}"
{
  sed 's/^\([A-Z0-9]*\)=/\1=127.0.0.1:/' "$WORK/ports.env"
  echo "TROJAN=127.0.0.1:$P_TROJAN"
  echo "TROJAN_PASSWORD=corvo-trojan-pass"
  echo "CA_CERT=$WIN_WORK\\ca.crt"
  echo "WORK=$WIN_WORK"
} > "$WORK/peers.env"
export CORVO_TLS_PEERS="$WIN_WORK\\peers.env"

if [ "$MODE" = "bench" ]; then
  "$WINE" "$BENCH_EXE"
  exit $?
fi

python3 "$HERE/../harness_gtest/gtest_run.py" --name tunnel_tls_peers --emulator "$WINE" --report-dir "$PWD" \
  -- "$TEST_EXE" --gtest_color=no --gtest_filter='Peers*'
status=$?
[ $status -eq 0 ] || { echo "--- trojan log"; tail -n 30 "$WORK/trojan.log"; echo "--- peers"; tail -n 30 "$WORK/peers.out"; }
exit $status
