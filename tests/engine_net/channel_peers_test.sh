#!/usr/bin/env bash
# Starts real peers on loopback for the channel tests of the program with our proxy.dll: the
# python origin (its /ip names the address a request left from), a working microsocks node
# leaving from 127.0.0.2, and twenty dead nodes that log each connection (dead_nodes.py), then
# runs the test executable's ChannelPeers* tests under Wine.
# Usage: channel_peers_test.sh <wine64> <test exe> [bench <bench exe> [<bench argument>]]
set -u
WINE="$1"
TEST_EXE="$2"
MODE="${3:-test}"
BENCH_EXE="${4:-}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

for tool in microsocks python3; do
  command -v "$tool" >/dev/null || { echo "peers: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

WORK="$(mktemp -d /tmp/corvo-channel-peers.XXXXXX)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

read -r P_ORIGIN P_SILENT P_SOCKS P_DEAD < <(python3 "$HERE/../support/free_ports.py" 4)
mkdir -p "$WORK/site" "$WORK/revive"
python3 "$HERE/../proxycore_net/origin.py" "$WORK/site" "$P_ORIGIN" 127.0.0.1 "$P_SILENT" & PIDS+=($!)
microsocks -i 127.0.0.1 -p "$P_SOCKS" -b 127.0.0.2 >/dev/null 2>&1 & PIDS+=($!)
python3 "$HERE/dead_nodes.py" 20 "$WORK/dead.ports" "$WORK/dead.log" "$WORK/revive" "$P_SOCKS" & PIDS+=($!)

for _ in $(seq 100); do [ -s "$WORK/dead.ports" ] && break; sleep 0.05; done
for port in "$P_ORIGIN" "$P_SOCKS"; do
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
  done
done

WIN_WORK="Z:${WORK//\//\\}"
cat > "$WORK/peers.env" <<ENV
ORIGIN=127.0.0.1:$P_ORIGIN
SOCKS_A=socks5://127.0.0.1:$P_SOCKS
DEAD=127.0.0.1:$P_DEAD
DEAD_NODES=$(cat "$WORK/dead.ports" 2>/dev/null)
WORK=$WIN_WORK
ENV
export CORVO_PEERS="$WIN_WORK\\peers.env"

if [ "$MODE" = "bench" ]; then
  "$WINE" "$BENCH_EXE" ${5:+"$5"}
  exit $?
fi

python3 "$HERE/../harness_gtest/gtest_run.py" --name engine_net_peers --emulator "$WINE" --report-dir "$PWD" \
  -- "$TEST_EXE" --gtest_color=no --gtest_filter='ChannelPeers*'
exit $?
