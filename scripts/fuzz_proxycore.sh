#!/usr/bin/env bash
# Builds the proxy core library's parsing code natively with clang, libFuzzer and
# AddressSanitizer into $BUILD_ROOT/fuzz and runs every fuzz target for a bounded time
# (FUZZ_SECONDS each, 20 by default). Exits non-zero when a target crashes, leaks or hangs.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_ROOT="${BUILD_ROOT:-$ROOT/build}"
OUT="$BUILD_ROOT/fuzz"
SECONDS_EACH="${FUZZ_SECONDS:-20}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz_proxycore: clang++ is not installed: skipped"
  exit 0
fi

mkdir -p "$OUT"
if ! { CC=clang CXX=clang++ cmake -S "$ROOT/proxycore/native" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Release \
         -DPROXYCORE_FUZZ=ON >/dev/null &&
       cmake --build "$OUT" -j3 --target fuzz_link fuzz_extract fuzz_document fuzz_export >"$OUT/build.log" 2>&1; }; then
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
for t in fuzz_link fuzz_extract fuzz_document fuzz_export; do
  i=0
  while IFS= read -r line; do seed "$t" "link$i" "$line"; i=$((i + 1)); done <<<"$LINKS"
  seed "$t" body "$(printf '%s' "$LINKS" | base64)"
  seed "$t" clash "$CLASH"
  seed "$t" json '[{"name":"J","type":"http","server":"j.com","port":8080}]'
done
seed fuzz_export template '{"outbounds":[{"tag":"direct","protocol":"freedom"}]}'

failed=()
total=0
for t in fuzz_link fuzz_extract fuzz_document fuzz_export; do
  mkdir -p "$OUT/artifacts/$t"
  log="$OUT/$t.log"
  if ! (cd "$OUT" && ./"$t" "corpus/$t" -max_total_time="$SECONDS_EACH" -max_len=16384 -timeout=10 \
          -rss_limit_mb=2048 -artifact_prefix="artifacts/$t/" -print_final_stats=1 >"$log" 2>&1); then
    failed+=("$t")
    grep -m1 -E 'ERROR|SUMMARY|deadly|timeout' "$log" >&2
  fi
  runs=$(grep -m1 -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$')
  total=$((total + ${runs:-0}))
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz_proxycore: FAILED in ${failed[*]} (logs and inputs in $OUT)"
  exit 1
fi
echo "fuzz_proxycore: 4 targets, ${SECONDS_EACH}s each, $total inputs, no crash"

# The tunnel codecs' decoders (proxycore/tunnel), TUNNEL_FUZZ_SECONDS each (10 by default).
# Their seeds start each mode: raw peer bytes, and the encoder's own output read back.
TUNNEL_SECONDS="${TUNNEL_FUZZ_SECONDS:-10}"
TUNNEL_TARGETS=(fuzz_ss_decoder fuzz_vmess_reader fuzz_websocket)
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
