#!/usr/bin/env bash
# Starts real encrypted-tunnel servers on loopback (Debian's ss-server with three ciphers,
# v2ray with vmess and vless over tcp, ws, tls and ws+tls, trojan over tls and ws+tls, and
# shadowsocks, and Debian's trojan), each v2ray inbound leaving from its own loopback address,
# a TLS 1.2-only front, and the python origin; the TLS servers hold certificates from a test
# authority made here, which the test program trusts for its run; then runs the Windows test executable's
# TunnelPeers* tests under Wine, plays curl as a client of the channels they open, and runs
# the first-connection test once more in a new process against the same servers.
# Usage: tunnel_peers_test.sh <wine64> <test exe>
set -u
WINE="$1"
TEST_EXE="$2"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

for tool in ss-server v2ray trojan openssl curl python3 sha256sum; do
  command -v "$tool" >/dev/null || { echo "tunnel peers: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

WORK="$(mktemp -d /tmp/corvo-tunnels.XXXXXX)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

read -r P_ORIGIN P_SILENT P_SS1 P_SS2 P_SS3 P_VMT P_VMW P_VLT P_VLW P_V2SS P_DEAD \
  P_VLTLS P_VLWTLS P_VMTLS P_VMWTLS P_V2TJ P_V2TJW P_VLSELF P_TROJAN P_TLS12 < <(python3 "$HERE/../support/free_ports.py" 20)
UUID="5c1b0a8e-3f52-4c8e-9a55-2a7d1f0c9b31"

SITE="$WORK/site"
mkdir -p "$SITE"
echo "hello through the tunnel" > "$SITE/hello.txt"
head -c 33554432 /dev/urandom > "$SITE/big.bin"
BIG_SHA="$(sha256sum "$SITE/big.bin" | cut -d' ' -f1)"
head -c 33554432 /dev/urandom > "$WORK/up.bin"
UP_SHA="$(sha256sum "$WORK/up.bin" | cut -d' ' -f1)"

# A test authority, certificates it issues for "localhost" and "other.example" (both on the
# vless tls inbound: the one the server picks shows the name the client sent), and a
# self-signed one nobody issued.
cert() {  # cert <name> : a key and a certificate for DNS name <name> from the test authority
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$WORK/$1.key" -out "$WORK/$1.csr" >/dev/null 2>&1
  printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n' "$1" > "$WORK/$1.ext"
  openssl x509 -req -in "$WORK/$1.csr" -CA "$WORK/ca.crt" -CAkey "$WORK/ca.key" -CAcreateserial -days 2 \
    -extfile "$WORK/$1.ext" -out "$WORK/$1.crt" >/dev/null 2>&1
}
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Corvo Tunnel Test Authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$WORK/ca.key" -out "$WORK/ca.crt" >/dev/null 2>&1
cert localhost
cert other.example
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" \
  -keyout "$WORK/self.key" -out "$WORK/self.crt" >/dev/null 2>&1

python3 "$HERE/origin.py" "$SITE" "$P_ORIGIN" 127.0.0.1 "$P_SILENT" & PIDS+=($!)
ss-server -s 127.0.0.1 -p "$P_SS1" -k "ss-one" -m aes-128-gcm -b 127.0.0.11 >/dev/null 2>&1 & PIDS+=($!)
ss-server -s 127.0.0.1 -p "$P_SS2" -k "ss-two" -m aes-256-gcm -b 127.0.0.12 >/dev/null 2>&1 & PIDS+=($!)
ss-server -s 127.0.0.1 -p "$P_SS3" -k "ss-three" -m chacha20-ietf-poly1305 -b 127.0.0.13 >/dev/null 2>&1 & PIDS+=($!)

# One outbound per inbound, each with its own source address.
python3 - "$WORK" "$UUID" "$P_VMT" "$P_VMW" "$P_VLT" "$P_VLW" "$P_V2SS" \
  "$P_VLTLS" "$P_VLWTLS" "$P_VMTLS" "$P_VMWTLS" "$P_V2TJ" "$P_V2TJW" "$P_VLSELF" <<'PY'
import json, sys
work, uuid = sys.argv[1], sys.argv[2]
out = work + "/v2ray.json"
ports = [int(p) for p in sys.argv[3:]]
ws = lambda path: {"network": "ws", "wsSettings": {"path": path}}
pair = lambda name: {"certificateFile": "%s/%s.crt" % (work, name), "keyFile": "%s/%s.key" % (work, name)}
def tls(stream, *names):
    stream = dict(stream or {})
    stream["security"] = "tls"
    stream["tlsSettings"] = {"certificates": [pair(n) for n in names or ("localhost",)]}
    return stream
vless = {"clients": [{"id": uuid}], "decryption": "none"}
vmess = {"clients": [{"id": uuid, "alterId": 0}]}
trojan = {"clients": [{"password": "corvo-trojan"}]}
inbounds = [
    ("vmess-tcp", ports[0], "vmess", {"clients": [{"id": uuid, "alterId": 0}]}, None),
    ("vmess-ws", ports[1], "vmess", {"clients": [{"id": uuid, "alterId": 0}]}, ws("/vm")),
    ("vless-tcp", ports[2], "vless", {"clients": [{"id": uuid}], "decryption": "none"}, None),
    ("vless-ws", ports[3], "vless", {"clients": [{"id": uuid}], "decryption": "none"}, ws("/vl")),
    ("v2-ss", ports[4], "shadowsocks", {"method": "aes-256-gcm", "password": "v2-pass", "network": "tcp"}, None),
    ("vless-tls", ports[5], "vless", vless, tls(None, "localhost", "other.example")),
    ("vless-ws-tls", ports[6], "vless", vless, tls(ws("/vlt"))),
    ("vmess-tls", ports[7], "vmess", vmess, tls(None)),
    ("vmess-ws-tls", ports[8], "vmess", vmess, tls(ws("/vm"))),
    ("trojan-tls", ports[9], "trojan", trojan, tls(None)),
    ("trojan-ws-tls", ports[10], "trojan", trojan, tls(ws("/tj"))),
    ("vless-self", ports[11], "vless", vless, tls(None, "self")),
]
config = {"log": {"loglevel": "none"}, "inbounds": [], "outbounds": [], "routing": {"rules": []}}
for i, (tag, port, proto, settings, stream) in enumerate(inbounds):
    inbound = {"tag": tag, "listen": "127.0.0.1", "port": port, "protocol": proto, "settings": settings}
    if stream:
        inbound["streamSettings"] = stream
    config["inbounds"].append(inbound)
    config["outbounds"].append({"tag": "out-" + tag, "protocol": "freedom", "sendThrough": "127.0.0.%d" % (21 + i)})
    config["routing"]["rules"].append({"type": "field", "inboundTag": [tag], "outboundTag": "out-" + tag})
json.dump(config, open(out, "w"))
PY
v2ray -config "$WORK/v2ray.json" >"$WORK/v2ray.log" 2>&1 & PIDS+=($!)

# Debian's trojan hands a wrong password to remote_addr: a port nobody listens on, never the
# origin. Its log counts the connections it carried to the origin.
cat > "$WORK/trojan.json" <<JSON
{
  "run_type": "server", "local_addr": "127.0.0.1", "local_port": $P_TROJAN,
  "remote_addr": "127.0.0.1", "remote_port": $P_DEAD, "password": ["corvo-trojan"], "log_level": 1,
  "ssl": {"cert": "$WORK/localhost.crt", "key": "$WORK/localhost.key", "key_password": "",
          "prefer_server_cipher": true, "alpn": ["http/1.1"], "reuse_session": true, "session_ticket": false,
          "session_timeout": 600, "plain_http_response": "", "curves": "", "dhparam": ""},
  "tcp": {"prefer_ipv4": true, "no_delay": true, "keep_alive": true, "reuse_port": false,
          "fast_open": false, "fast_open_qlen": 20},
  "mysql": {"enabled": false}
}
JSON
trojan -c "$WORK/trojan.json" >"$WORK/trojan.log" 2>&1 & PIDS+=($!)
python3 "$HERE/tls12_front.py" "$WORK/localhost.crt" "$WORK/localhost.key" "$P_TLS12" "$P_VLT" & PIDS+=($!)

for port in "$P_ORIGIN" "$P_SS1" "$P_SS2" "$P_SS3" "$P_VMT" "$P_VMW" "$P_VLT" "$P_VLW" "$P_V2SS" \
  "$P_VLTLS" "$P_VLWTLS" "$P_VMTLS" "$P_VMWTLS" "$P_V2TJ" "$P_V2TJW" "$P_VLSELF" "$P_TROJAN" "$P_TLS12"; do
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
  done
done

b64() { printf '%s' "$1" | base64 -w0; }
ss_link() { echo "ss://$(b64 "$1:$2")@127.0.0.1:$3#$4"; }
vmess_link() { echo "vmess://$(b64 "{\"v\":\"2\",\"ps\":\"$3\",\"add\":\"127.0.0.1\",\"port\":\"$1\",\"id\":\"$4\",\"aid\":\"0\",\"net\":\"$2\",\"path\":\"/vm\",\"scy\":\"$5\"${6:-}}")"; }

WIN_WORK="Z:${WORK//\//\\}"
# The TLS nodes name "localhost" for their certificates, by the link's sni or, for the ws+tls
# ones, by the ws Host the server name falls back to.
# Each node: its share link, the address its server leaves from, and whether it carries the
# bulk runs (once per family: 32 MB each way and 200 parallel connections).
cat > "$WORK/peers.env" <<ENV
ORIGIN=127.0.0.1:$P_ORIGIN
SILENT=127.0.0.1:$P_SILENT
WORK=$WIN_WORK
BIG_SHA=$BIG_SHA
UP_SHA=$UP_SHA
NODE_0=$(ss_link aes-128-gcm ss-one "$P_SS1" ss1)
EXIT_0=127.0.0.11
BULK_0=1
NODE_1=$(ss_link aes-256-gcm ss-two "$P_SS2" ss2)
EXIT_1=127.0.0.12
BULK_1=0
NODE_2=$(ss_link chacha20-ietf-poly1305 ss-three "$P_SS3" ss3)
EXIT_2=127.0.0.13
BULK_2=0
NODE_3=$(vmess_link "$P_VMT" tcp vm-tcp "$UUID" auto)
EXIT_3=127.0.0.21
BULK_3=1
NODE_4=$(vmess_link "$P_VMW" ws vm-ws "$UUID" chacha20-poly1305)
EXIT_4=127.0.0.22
BULK_4=0
NODE_5=vless://$UUID@127.0.0.1:$P_VLT?type=tcp&security=none#vl-tcp
EXIT_5=127.0.0.23
BULK_5=1
NODE_6=vless://$UUID@127.0.0.1:$P_VLW?type=ws&path=%2Fvl#vl-ws
EXIT_6=127.0.0.24
BULK_6=0
NODE_7=$(ss_link aes-256-gcm v2-pass "$P_V2SS" v2ss)
EXIT_7=127.0.0.25
BULK_7=0
NODE_8=$(ss_link aes-128-gcm ss-one "$P_SS1" ss1-chain)|^vless://$UUID@127.0.0.1:$P_VLT?type=tcp&security=none#chain
EXIT_8=127.0.0.23
BULK_8=0
NODE_9=vless://$UUID@127.0.0.1:$P_VLTLS?type=tcp&security=tls&sni=localhost#vl-tls
EXIT_9=127.0.0.26
BULK_9=1
NODE_10=vless://$UUID@127.0.0.1:$P_VLWTLS?type=ws&path=%2Fvlt&host=localhost&security=tls#vl-ws-tls
EXIT_10=127.0.0.27
BULK_10=0
NODE_11=$(vmess_link "$P_VMTLS" tcp vm-tls "$UUID" aes-128-gcm ',"tls":"tls","sni":"localhost"')
EXIT_11=127.0.0.28
BULK_11=0
NODE_12=$(vmess_link "$P_VMWTLS" ws vm-ws-tls "$UUID" zero ',"tls":"tls","host":"localhost"')
EXIT_12=127.0.0.29
BULK_12=0
NODE_13=trojan://corvo-trojan@127.0.0.1:$P_V2TJ?sni=localhost#v2-trojan
EXIT_13=127.0.0.30
BULK_13=0
NODE_14=trojan://corvo-trojan@127.0.0.1:$P_V2TJW?type=ws&path=%2Ftj&host=localhost#v2-trojan-ws
EXIT_14=127.0.0.31
BULK_14=0
NODE_15=trojan://corvo-trojan@127.0.0.1:$P_TROJAN?sni=localhost&alpn=http%2F1.1#trojan
EXIT_15=127.0.0.1
BULK_15=0
NODES=16
# Certificates and names: the self-signed server, the inbound that picks its certificate by
# the name it is sent, and the TLS 1.2-only front that signs with RSA-PSS.
SELF_NODE=vless://$UUID@127.0.0.1:$P_VLSELF?security=tls&sni=localhost#self
SELF_INSECURE=vless://$UUID@127.0.0.1:$P_VLSELF?security=tls&sni=localhost&allowInsecure=1#self-insecure
SELF_EXIT=127.0.0.32
SNI_OTHER=vless://$UUID@127.0.0.1:$P_VLTLS?security=tls&sni=other.example#other
SNI_WRONG=vless://$UUID@127.0.0.1:$P_VLTLS?security=tls&sni=wrong.example#wrong
TLS12_NODE=vless://$UUID@127.0.0.1:$P_TLS12?security=tls&sni=localhost#tls12
# Trusted by the test program for its run.
HTTPS_NODE_CERT=$WIN_WORK\\ca.crt
WRONG_0=$(ss_link aes-128-gcm not-the-password "$P_SS1" ss-wrong)
WRONG_1=$(vmess_link "$P_VMT" tcp vm-wrong "00000000-1111-2222-3333-444444444444" auto)
WRONG_2=vless://00000000-1111-2222-3333-444444444444@127.0.0.1:$P_VLT?type=tcp#vl-wrong
WRONG_3=trojan://not-the-password@127.0.0.1:$P_TROJAN?sni=localhost#trojan-wrong
DEAD_NODE=$(ss_link aes-128-gcm ss-one "$P_DEAD" dead)
ENV
export CORVO_PEERS="$WIN_WORK\\peers.env"

# curl plays each channel's client: "tstepN" holds the channel's port, "tresultsN" the answers.
curl_driver() {
  o="http://127.0.0.1:$P_ORIGIN"
  for step in $(seq 0 15); do
    for _ in $(seq 1800); do [ -f "$WORK/tstep$step" ] && break; sleep 0.1; done
    [ -f "$WORK/tstep$step" ] || return
    read -r port bulk < "$WORK/tstep$step"
    x="127.0.0.1:$port"
    {
      echo "http=$(curl -s -m 10 -x "http://$x" "$o/ip")"
      echo "connect=$(curl -s -m 10 -p -x "http://$x" "$o/ip")"
      echo "socks4a=$(curl -s -m 10 --socks4a "$x" "$o/ip")"
      echo "socks5=$(curl -s -m 10 --socks5-hostname "$x" "$o/ip")"
      echo "file=$(curl -s -m 10 --socks5 "$x" "$o/hello.txt")"
      if [ "$bulk" = 1 ]; then
        t0=$(date +%s%N)
        echo "down=$(curl -s -m 60 --socks5-hostname "$x" "$o/big.bin" | sha256sum | cut -d' ' -f1)"
        t1=$(date +%s%N)
        echo "up=$(curl -s -m 60 --socks5-hostname "$x" --data-binary "@$WORK/up.bin" -H 'Content-Type: application/octet-stream' "$o/sha256")"
        t2=$(date +%s%N)
        # One curl with 200 transfers at once: 200 processes would measure the machine's load.
        urls=(); for n in $(seq 200); do urls+=("$o/hello.txt?$n"); done
        echo "parallel=$(curl -s --no-progress-meter -m 30 -Z --parallel-max 200 --parallel-immediate --socks5-hostname "$x" "${urls[@]}" | grep -c 'hello through the tunnel')"
        t3=$(date +%s%N)
        # Not checked: printed with the test's output as figures of the run.
        echo "ms=down $(((t1 - t0) / 1000000)) up $(((t2 - t1) / 1000000)) parallel $(((t3 - t2) / 1000000))"
      fi
    } > "$WORK/tresults$step.tmp"
    mv "$WORK/tresults$step.tmp" "$WORK/tresults$step"
  done
}
curl_driver & PIDS+=($!)

run() {
  python3 "$HERE/../harness_gtest/gtest_run.py" --name "$1" --emulator "$WINE" --report-dir "$PWD" \
    -- "$TEST_EXE" --gtest_color=no --gtest_filter="$2"
}
run proxycore_net_tunnels 'TunnelPeers*' || { status=$?; tail -n 20 "$WORK/trojan.log"; exit $status; }
# Debian's trojan cannot leave from an address of its own: its log shows it carried the
# channel's requests to the origin.
carried=$(grep -c "requested connection to 127.0.0.1:$P_ORIGIN" "$WORK/trojan.log")
echo "trojan carried $carried connections to the origin"
[ "$carried" -gt 0 ] || { echo "trojan carried nothing"; tail -n 20 "$WORK/trojan.log"; exit 1; }
# A new process against the same servers: its first connections must still work, which a salt
# or nonce repeated from the last run would break (servers drop a salt they have seen).
run proxycore_net_tunnels_again 'TunnelPeers.FirstConnections*'
