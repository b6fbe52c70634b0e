#!/usr/bin/env bash
# Real peers on loopback for the settings pages' tests through proxy.dll: a microsocks node
# whose connections leave from 127.0.0.2, and settings_origin.py, which serves some texts only
# to connections from the node and tells which way each request came. The test program's
# SettingsPeersTest cases then run under Wine with the peers' addresses in CORVO_PEER_SOCKS and
# CORVO_PEER_ORIGIN.
# Usage: settings_peers.sh <wine64> <test exe> <gtest_run.py> <report folder>
set -u
WINE="$1"; EXE="$2"; RUNNER="$3"; REPORTS="$4"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in microsocks python3; do
  command -v "$tool" >/dev/null || { echo "peers: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT

read -r P_ORIGIN P_SOCKS < <(python3 "$HERE/../support/free_ports.py" 2)
python3 "$HERE/settings_origin.py" "$P_ORIGIN" & PIDS+=($!)
microsocks -i 127.0.0.1 -p "$P_SOCKS" -b 127.0.0.2 >/dev/null 2>&1 & PIDS+=($!)
# Python starts slowly on a loaded machine: up to 30 s.
for port in "$P_ORIGIN" "$P_SOCKS"; do
  for _ in $(seq 600); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.05
  done
done

export CORVO_PEER_SOCKS="socks5://127.0.0.1:$P_SOCKS" CORVO_PEER_ORIGIN="127.0.0.1:$P_ORIGIN"
python3 "$RUNNER" --name settings_net_peers --emulator "$WINE" --report-dir "$REPORTS" -- \
  "$EXE" --gtest_color=no '--gtest_filter=SettingsPeersTest.*'
