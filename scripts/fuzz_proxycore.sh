#!/usr/bin/env bash
# Builds the proxy core library's parsing code natively with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer into $BUILD_ROOT/fuzz and runs every fuzz target for a bounded
# time: the link and document targets FUZZ_SECONDS each (20 by default), the network parser
# targets FUZZ_NET_SECONDS each (10 by default), so that the whole run stays within about three
# minutes. Exits non-zero when a target crashes, leaks or hangs.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_ROOT="${BUILD_ROOT:-$ROOT/build}"
OUT="$BUILD_ROOT/fuzz"
SECONDS_EACH="${FUZZ_SECONDS:-20}"
NET_SECONDS_EACH="${FUZZ_NET_SECONDS:-10}"
CORE_TARGETS=(fuzz_link fuzz_extract fuzz_document fuzz_export)
NET_TARGETS=(fuzz_http_response fuzz_inbound fuzz_split_rules fuzz_rule_list fuzz_page)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz_proxycore: clang++ is not installed: skipped"
  exit 0
fi

mkdir -p "$OUT"
if ! { CC=clang CXX=clang++ cmake -S "$ROOT/proxycore/native" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DPROXYCORE_FUZZ=ON >/dev/null &&
       cmake --build "$OUT" -j3 --target "${CORE_TARGETS[@]}" "${NET_TARGETS[@]}" >"$OUT/build.log" 2>&1; }; then
  tail -n 30 "$OUT/build.log"
  echo "fuzz_proxycore: build failed"
  exit 1
fi

# Seeds: one of each shape the parsers meet, so that the fuzzers start inside the formats.
seed() { # target name text
  mkdir -p "$OUT/corpus/$1"
  printf '%s' "$3" > "$OUT/corpus/$1/$2"
}
VMESS_JSON='{"v":"2","ps":"n","add":"a.com","port":"443","id":"u","aid":"0","net":"ws","path":"/p","tls":"tls"}'
VMESS="vmess://$(printf '%s' "$VMESS_JSON" | base64 -w0)"
LINKS="$VMESS
vless://id@b.com:443?security=reality&pbk=k&sid=1&type=grpc&serviceName=s#V
trojan://pw@c.com:443?type=ws&path=%2F#T
ss://YWVzLTI1Ni1nY206cw@d.com:8388/?plugin=obfs-local%3Bobfs%3Dhttp#S
ssr://$(printf 'e.com:1:origin:aes-256-cfb:plain:cHc/?remarks=bg' | base64 -w0)
hysteria2://pw@f.com:443,1000-2000/?obfs=salamander&obfs-password=x#H
tuic://u:p@g.com:443?congestion_control=bbr#U
socks5://u:p@198.51.100.1:1080
socks5://198.51.100.1:1080|^http://192.0.2.1:3128
{\"type\":\"wireguard\",\"name\":\"w\",\"ip\":\"10.0.0.2\",\"peers\":[{\"server\":\"h.com\",\"port\":51820}]}"
CLASH='proxies:
  - {name: A, type: ss, server: a.com, port: 1, cipher: aes-128-gcm, password: p}
  - name: B
    type: vmess
    server: b.com
    port: "443"
    uuid: u
    ws-opts: {path: /, headers: {Host: h}}
rules: [MATCH,DIRECT]'
for t in "${CORE_TARGETS[@]}"; do
  i=0
  while IFS= read -r line; do seed "$t" "link$i" "$line"; i=$((i + 1)); done <<<"$LINKS"
  seed "$t" body "$(printf '%s' "$LINKS" | base64)"
  seed "$t" clash "$CLASH"
  seed "$t" json '[{"name":"J","type":"http","server":"j.com","port":8080}]'
done
seed fuzz_export template '{"outbounds":[{"tag":"direct","protocol":"freedom"}]}'
# The network parsers' seeds: the first two bytes of an HTTP answer choose the request kind,
# the length ceiling and how the bytes are cut.
seed fuzz_http_response chunked $'\x00\x07HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\n\r\n'
seed fuzz_http_response length $'\x02\x09HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello'
seed fuzz_http_response close $'\x00\x03HTTP/1.0 302 Found\r\nLocation: ../x?y=1\r\n\r\nbody up to the close'
seed fuzz_inbound http $'GET http://u:p@example.com:8080/a?b=1 HTTP/1.1\r\nHost: example.com\r\nProxy-Connection: keep-alive\r\n\r\n'
seed fuzz_inbound connect $'CONNECT [2001:db8::1]:443 HTTP/1.1\r\n\r\n'
seed fuzz_inbound socks5 $'\x05\x01\x00\x03\x0bexample.com\x01\xbb'
seed fuzz_inbound socks5v6 $'\x05\x01\x00\x04\x20\x01\x0d\xb8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x50'
seed fuzz_inbound socks4a $'\x01\x00\x50\x00\x00\x00\x01user\x00example.com\x00'
seed fuzz_inbound v6 '::ffff:192.0.2.1'
seed fuzz_split_rules rules $'payload:\n  - DOMAIN-SUFFIX,google.com\n  - DOMAIN-KEYWORD,tube,DIRECT\n  - IP-CIDR,10.0.0.0/8,PROXY,no-resolve\n  - IP-CIDR,1.2.3.0/24,REJECT\n  - MATCH,DIRECT\n\x00www.google.com\n10.1.2.3\nyoutube.com\nother.example\n::1'
seed fuzz_rule_list autoproxy "$(printf '[AutoProxy 0.2.9]\n! c\n||blocked.example\n.other.example\n@@||allowed.example\n|http://x.example/p\n' | base64 -w 64)"
seed fuzz_rule_list rules $'DOMAIN-SUFFIX,a.example\nIP-CIDR,1.2.3.0/24,no-resolve\n'
seed fuzz_page html '<a href="a.html">a</a> <A HREF=\x27../b?x=1&amp;y=2\x27> mail a.b@c.example.org +8613800138000 C++ 13800138000 socks5://10.0.0.1:1080 http://1.2.3.4:8080/'
seed fuzz_page links "$(printf '%s' "$LINKS" | base64)"

failed=()
total=0
run_target() { # target seconds
  local t="$1"
  mkdir -p "$OUT/artifacts/$t" "$OUT/corpus/$t"
  log="$OUT/$t.log"
  if ! (cd "$OUT" && ./"$t" "corpus/$t" -max_total_time="$2" -max_len=16384 -timeout=10 \
          -rss_limit_mb=2048 -artifact_prefix="artifacts/$t/" -print_final_stats=1 >"$log" 2>&1); then
    failed+=("$t")
    grep -m1 -E 'ERROR|SUMMARY|deadly|timeout' "$log" >&2
  fi
  runs=$(grep -m1 -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
  total=$((total + ${runs:-0}))
}
for t in "${CORE_TARGETS[@]}"; do run_target "$t" "$SECONDS_EACH"; done
for t in "${NET_TARGETS[@]}"; do run_target "$t" "$NET_SECONDS_EACH"; done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz_proxycore: FAILED in ${failed[*]} (logs and inputs in $OUT)"
  exit 1
fi
echo "fuzz_proxycore: ${#CORE_TARGETS[@]} targets ${SECONDS_EACH}s each and ${#NET_TARGETS[@]} targets ${NET_SECONDS_EACH}s each, $total inputs, no crash"

# The tunnel codecs' decoders (proxycore/tunnel), TUNNEL_FUZZ_SECONDS each (10 by default).
# Their seeds start each mode: raw peer bytes, and the encoder's own output read back.
TUNNEL_SECONDS="${TUNNEL_FUZZ_SECONDS:-10}"
TUNNEL_TARGETS=(fuzz_ss_decoder fuzz_vmess_reader fuzz_websocket fuzz_tunnel_layers)
if ! cmake --build "$OUT" -j3 --target "${TUNNEL_TARGETS[@]}" >"$OUT/build-tunnel.log" 2>&1; then
  tail -n 30 "$OUT/build-tunnel.log"
  echo "fuzz_proxycore: tunnel targets failed to build"
  exit 1
fi
seed_bytes() { # target name printf-format (binary seeds: NUL bytes cannot pass through a variable)
  mkdir -p "$OUT/corpus/$1"
  printf "$3" > "$OUT/corpus/$1/$2"
}
for mode in 00 01 02 03 04 05 06 07 08 0c 0d 0e 1c 5c; do
  seed_bytes fuzz_ss_decoder "mode$mode" "\\x$mode\\x00\\x05first chunk of a connection"
  seed_bytes fuzz_vmess_reader "mode$mode" "\\x$mode\\x00\\x03GET / HTTP/1.1"
done
seed_bytes fuzz_websocket upgrade '\x05HTTP/1.1 101 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n'
seed_bytes fuzz_websocket frames '\x03\x82\x05hello\x89\x01p\x01\x02ab\x80\x01c\x88\x02\x03\xe8'
# First byte 0: vless over WebSocket (a frame with the response header), 1: vmess, 2: shadowsocks.
seed_bytes fuzz_tunnel_layers vless-ws '\x00\x82\x07\x00\x00hello\x89\x01p\x88\x00'
seed_bytes fuzz_tunnel_layers vmess '\x01\x00\x12\x34\x56\x78\x9a\xbc\xde\xf0\x11\x22\x33\x44\x55\x66\x77\x88\x99'
seed_bytes fuzz_tunnel_layers shadowsocks '\x02\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20\x00\x05'
tunnel_total=0
for t in "${TUNNEL_TARGETS[@]}"; do
  mkdir -p "$OUT/artifacts/$t"
  log="$OUT/$t.log"
  if ! (cd "$OUT" && ./"$t" "corpus/$t" -max_total_time="$TUNNEL_SECONDS" -max_len=65536 -timeout=10 \
          -rss_limit_mb=2048 -artifact_prefix="artifacts/$t/" -print_final_stats=1 >"$log" 2>&1); then
    failed+=("$t")
    grep -m1 -E 'ERROR|SUMMARY|deadly|timeout' "$log" >&2
  fi
  runs=$(grep -m1 -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
  tunnel_total=$((tunnel_total + ${runs:-0}))
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz_proxycore: FAILED in ${failed[*]} (logs and inputs in $OUT)"
  exit 1
fi
echo "fuzz_proxycore: ${#TUNNEL_TARGETS[@]} tunnel targets, ${TUNNEL_SECONDS}s each, $tunnel_total inputs, no crash"
