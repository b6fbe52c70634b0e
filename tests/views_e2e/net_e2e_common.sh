# Sourced by the end-to-end scripts that drive the program's window over our proxy.dll with
# microsocks and the test origin on loopback, over window_e2e_common.sh. Expects DRIVER,
# WINTOOL and STATE (the host's state file, "name value..." lines) to be set by the time the
# functions run; sets HERE, PIDS, APP_PID and status.
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/window_e2e_common.sh"
for tool in microsocks curl python3; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
PIDS=(); APP_PID=""
finish() {
  [ -n "$APP_PID" ] || return 0
  wine64 "$WINTOOL" close Corvo >/dev/null 2>&1
  for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill "$APP_PID" 2>/dev/null; wait "$APP_PID" 2>/dev/null; APP_PID=""
}
cleanup() {
  finish
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT
NET_E2E_SUPPORT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"
# Free loopback ports (six unless told), printed on one line.
free_ports() { python3 "$NET_E2E_SUPPORT/free_ports.py" "${1:-6}"; }
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# start_peers <site folder> <origin port> <silent port> <socks port>: the origin serving the
# folder and microsocks leaving from 127.0.0.2, both listening when it returns.
start_peers() {
  python3 "$HERE/../proxycore_net/origin.py" "$1" "$2" 127.0.0.1 "$3" & PIDS+=($!)
  microsocks -i 127.0.0.1 -p "$4" -b 127.0.0.2 >/dev/null 2>&1 & PIDS+=($!)
  local port
  for port in "$2" "$4"; do
    for _ in $(seq 400); do listening "$port" && break; sleep 0.05; done
    listening "$port" || { echo "e2e: FAIL a peer did not start on $port"; exit 1; }
  done
}
# network_ini <app folder> <origin>: the program's checks pointed at the origin.
network_ini() {
  mkdir -p "$1/data"
  printf 'ProbeUrl=%s\r\nVerifyUrl=%s\r\nExitIpUrl=%s\r\nIpInfoUrl=%s\r\n' \
    "$2/generate_204" "$2/generate_204" "$2/ip" "$2/ip" > "$1/data/network.ini"
}
