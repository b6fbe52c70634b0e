#!/usr/bin/env bash
# Tunnel benchmark (not a test: it prints figures and never fails on a time). Bulk transfers
# through Corvo's channels (proxy.dll under Wine, one global-mode channel per node) against
# the native clients of the same servers, all on loopback with native curl as the client:
#   ss-server aes-128-gcm   through shadowsocks-libev's ss-local   and through a Corvo channel;
#   v2ray vless+tls         through a v2ray client (socks in)      and through a Corvo channel;
# then 1,000 idle tunnels held open through each Corvo channel, counting the threads of the
# process that holds the channels.
# Usage: scripts/bench_tunnels.sh [build dir, default build/x86_64] [MB a transfer, default 256]
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/x86_64}" && pwd)"
MB="${2:-256}"
RUNS=3
for tool in ss-server ss-local v2ray openssl curl python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
[ -f "$BUILD/bin/bench_tunnels.exe" ] || { echo "bench: build bench_tunnels first"; exit 1; }
# shellcheck source=/dev/null
source "$ROOT/scripts/wine_env.sh" "$BUILD" >/dev/null
corvo_wine_prefix >/dev/null

WORK="$(mktemp -d /tmp/corvo-bench-tunnels.XXXXXX)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

read -r P_ORIGIN P_SS P_SSLOCAL P_VL P_V2LOCAL P_C_SS P_C_VL P_C_DIRECT < <(python3 - <<'PY'
import socket
socks = []
for _ in range(8):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
)
UUID="5c1b0a8e-3f52-4c8e-9a55-2a7d1f0c9b31"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" \
  -keyout "$WORK/server.key" -out "$WORK/server.crt" >/dev/null 2>&1

python3 "$ROOT/tests/program_tunnels/bench/bulk_origin.py" "$P_ORIGIN" & PIDS+=($!)
ss-server -s 127.0.0.1 -p "$P_SS" -k "bench-ss" -m aes-128-gcm -n 8192 >/dev/null 2>&1 & PIDS+=($!)
ss-local -s 127.0.0.1 -p "$P_SS" -l "$P_SSLOCAL" -b 127.0.0.1 -k "bench-ss" -m aes-128-gcm -n 8192 >/dev/null 2>&1 & PIDS+=($!)
cat > "$WORK/server.json" <<JSON
{"log": {"loglevel": "none"},
 "inbounds": [{"listen": "127.0.0.1", "port": $P_VL, "protocol": "vless",
               "settings": {"clients": [{"id": "$UUID"}], "decryption": "none"},
               "streamSettings": {"security": "tls", "tlsSettings": {"certificates": [
                 {"certificateFile": "$WORK/server.crt", "keyFile": "$WORK/server.key"}]}}}],
 "outbounds": [{"protocol": "freedom"}]}
JSON
cat > "$WORK/client.json" <<JSON
{"log": {"loglevel": "none"},
 "inbounds": [{"listen": "127.0.0.1", "port": $P_V2LOCAL, "protocol": "socks", "settings": {"udp": false}}],
 "outbounds": [{"protocol": "vless",
                "settings": {"vnext": [{"address": "127.0.0.1", "port": $P_VL,
                                        "users": [{"id": "$UUID", "encryption": "none"}]}]},
                "streamSettings": {"security": "tls",
                                   "tlsSettings": {"serverName": "localhost", "allowInsecure": true}}}]}
JSON
v2ray -config "$WORK/server.json" >/dev/null 2>&1 & PIDS+=($!)
v2ray -config "$WORK/client.json" >/dev/null 2>&1 & PIDS+=($!)

SS_LINK="ss://$(printf '%s' "aes-128-gcm:bench-ss" | base64 -w0)@127.0.0.1:$P_SS#bench-ss"
VL_LINK="vless://$UUID@127.0.0.1:$P_VL?security=tls&sni=localhost&allowInsecure=1#bench-vless-tls"
WIN_WORK="Z:${WORK//\//\\}"
wine64 "$BUILD/bin/bench_tunnels.exe" "$WIN_WORK" "127.0.0.1:$P_ORIGIN" "$P_C_SS=$SS_LINK" "$P_C_VL=$VL_LINK" "$P_C_DIRECT=direct" \
  </dev/null >"$WORK/corvo.out" 2>&1 &
CORVO_PID=$!; PIDS+=($CORVO_PID)

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for port in "$P_ORIGIN" "$P_SS" "$P_SSLOCAL" "$P_VL" "$P_V2LOCAL" "$P_C_SS" "$P_C_VL" "$P_C_DIRECT"; do
  for _ in $(seq 600); do listening "$port" && break; sleep 0.1; done
  listening "$port" || { echo "bench: nothing listens on $port"; cat "$WORK/corvo.out"; exit 1; }
done

BYTES=$((MB * 1048576))
head -c "$BYTES" /dev/zero > "$WORK/up.bin"
o="http://127.0.0.1:$P_ORIGIN"
# Median MB/s of RUNS transfers; a short transfer counts as 0.
measure() {  # measure down|up <curl proxy options...>
  local way="$1"; shift
  local runs=()
  for _ in $(seq "$RUNS"); do
    if [ "$way" = down ]; then
      out=$(curl -s -m 300 "$@" -o /dev/null -w '%{size_download} %{speed_download}' "$o/bulk/$BYTES")
    else
      out=$(curl -s -m 300 "$@" --data-binary "@$WORK/up.bin" -H 'Content-Type: application/octet-stream' \
        -o /dev/null -w '%{size_upload} %{speed_upload}' "$o/sink")
    fi
    read -r size speed <<<"$out"
    if [ "${size:-0}" -ge "$BYTES" ]; then runs+=("$(python3 -c "print('%.1f' % (${speed:-0} / 1e6))")"); else runs+=(0); fi
  done
  printf '%s\n' "${runs[@]}" | sort -g | sed -n "$(( (RUNS + 1) / 2 ))p"
}
printf 'bulk transfer, %d MB each way, median of %d runs, MB/s (native curl as the client):\n' "$MB" "$RUNS"
declare -A R
for way in down up; do
  R[direct_$way]=$(measure "$way")
  R[relay_$way]=$(measure "$way" --socks5-hostname "127.0.0.1:$P_C_DIRECT")
  R[sslocal_$way]=$(measure "$way" --socks5-hostname "127.0.0.1:$P_SSLOCAL")
  R[corvo_ss_$way]=$(measure "$way" --socks5-hostname "127.0.0.1:$P_C_SS")
  R[v2ray_$way]=$(measure "$way" --socks5-hostname "127.0.0.1:$P_V2LOCAL")
  R[corvo_vl_$way]=$(measure "$way" --socks5-hostname "127.0.0.1:$P_C_VL")
done
pct() { python3 -c "print('%.0f%%' % (100 * $1 / $2) if $2 > 0 else 'n/a')"; }
for way in down up; do
  echo "  $way:"
  printf '    direct to the origin                 %8s\n' "${R[direct_$way]}"
  printf '    Corvo channel in direct mode         %8s  (the relay under Wine without a tunnel)\n' "${R[relay_$way]}"
  printf '    ss-local -> ss-server aes-128-gcm    %8s\n' "${R[sslocal_$way]}"
  printf '    Corvo    -> ss-server aes-128-gcm    %8s  (%s of ss-local, goal 70%%)\n' "${R[corvo_ss_$way]}" \
    "$(pct "${R[corvo_ss_$way]}" "${R[sslocal_$way]}")"
  printf '    v2ray    -> v2ray vless+tls          %8s\n' "${R[v2ray_$way]}"
  printf '    Corvo    -> v2ray vless+tls          %8s  (%s of v2ray, goal 40%%)\n' "${R[corvo_vl_$way]}" \
    "$(pct "${R[corvo_vl_$way]}" "${R[v2ray_$way]}")"
done

touch "$WORK/idle.go"
for _ in $(seq 1800); do kill -0 "$CORVO_PID" 2>/dev/null || break; sleep 0.1; done
grep -v "^channels ready" "$WORK/corvo.out"
