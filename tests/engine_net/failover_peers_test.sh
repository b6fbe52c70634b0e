#!/usr/bin/env bash
# Starts the peers of a large channel's failover on loopback, then runs the test executable's
# FailoverPeers* tests under Wine (or, with "bench", a bench program): the python origin and
# held_nodes.py, whose silent nodes hold every connection unanswered, whose dead node closes
# each one at once and whose two working HTTP proxies leave from 127.0.0.2 and 127.0.0.3; every
# connection they receive is logged with its request line.
# Usage: failover_peers_test.sh <wine64> <test exe> [bench <bench exe> [<bench arguments>...]]
# The test needs 1,000 silent nodes, the benches 10,000 (CORVO_SILENT_NODES overrides either).
set -u
WINE="$1"
TEST_EXE="$2"
MODE="${3:-test}"
BENCH_EXE="${4:-}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [ "$MODE" = "bench" ]; then SILENT_COUNT="${CORVO_SILENT_NODES:-10000}"; else SILENT_COUNT="${CORVO_SILENT_NODES:-1000}"; fi

command -v python3 >/dev/null || { echo "peers: python3 is missing (scripts/setup.sh installs it)"; exit 1; }

WORK="$(mktemp -d /tmp/corvo-failover-peers.XXXXXX)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

read -r P_ORIGIN P_SILENT < <(python3 "$HERE/../support/free_ports.py" 2)
mkdir -p "$WORK/site"
python3 "$HERE/../proxycore_net/origin.py" "$WORK/site" "$P_ORIGIN" 127.0.0.1 "$P_SILENT" & PIDS+=($!)
python3 "$HERE/held_nodes.py" "$SILENT_COUNT" "$WORK/nodes.ports" "$WORK/nodes.log" & PIDS+=($!)

for _ in $(seq 1200); do [ -s "$WORK/nodes.ports" ] && break; sleep 0.1; done
[ -s "$WORK/nodes.ports" ] || { echo "peers: the held nodes did not start"; exit 1; }
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$P_ORIGIN") 2>/dev/null && break
  sleep 0.05
done

WIN_WORK="Z:${WORK//\//\\}"
{
  echo "ORIGIN=127.0.0.1:$P_ORIGIN"
  cat "$WORK/nodes.ports"
  echo "NODE_LOG=$WIN_WORK\\nodes.log"
  echo "WORK=$WIN_WORK"
} > "$WORK/peers.env"
export CORVO_PEERS="$WIN_WORK\\peers.env"

if [ "$MODE" = "bench" ]; then
  shift 4
  "$WINE" "$BENCH_EXE" "$@"
  exit $?
fi

python3 "$HERE/../harness_gtest/gtest_run.py" --name engine_net_failover_peers --emulator "$WINE" --report-dir "$PWD" \
  -- "$TEST_EXE" --gtest_color=no --gtest_filter='FailoverPeers*'
exit $?
