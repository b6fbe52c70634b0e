#!/usr/bin/env bash
# Burst benchmark (not a test: it prints figures and never fails on a time). A direct-mode
# channel of proxy.dll under Wine (held open by bench_tunnels.exe) is sent a burst of idle
# connections, opened at once by a native client that then sends nothing and keeps them open;
# native curl then asks through the channel, and the time of that request and of the one after it
# is printed, beside the same request on a quiet channel. The idle connections are closed
# between runs.
# Usage: scripts/bench_burst.sh [build dir, default build/x86_64] [runs, default 3] [bursts, default "1000 2000"]
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/x86_64}" && pwd)"
RUNS="${2:-3}"
BURSTS="${3:-1000 2000}"
for tool in curl python3; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
[ -f "$BUILD/bin/bench_tunnels.exe" ] || { echo "bench: build bench_tunnels first"; exit 1; }
# shellcheck source=/dev/null
source "$ROOT/scripts/wine_env.sh" "$BUILD" >/dev/null
corvo_wine_prefix >/dev/null

WORK="$(mktemp -d /tmp/corvo-bench-burst.XXXXXX)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

read -r P_ORIGIN P_CHANNEL < <(python3 - <<'PY'
import socket
socks = []
for _ in range(2):
    s = socket.socket(); s.bind(("127.0.0.1", 0)); socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
PY
)

python3 "$ROOT/tests/program_tunnels/bench/bulk_origin.py" "$P_ORIGIN" & PIDS+=($!)
WIN_WORK="Z:${WORK//\//\\}"
wine64 "$BUILD/bin/bench_tunnels.exe" "$WIN_WORK" "127.0.0.1:$P_ORIGIN" "$P_CHANNEL=direct" \
  </dev/null >"$WORK/corvo.out" 2>&1 &
CORVO_PID=$!; PIDS+=($CORVO_PID)

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for port in "$P_ORIGIN" "$P_CHANNEL"; do
  for _ in $(seq 600); do listening "$port" && break; sleep 0.1; done
  listening "$port" || { echo "bench: nothing listens on $port"; cat "$WORK/corvo.out"; exit 1; }
done

python3 - "$P_CHANNEL" "$P_ORIGIN" "$RUNS" $BURSTS <<'PY'
import socket, subprocess, sys, time

channel, origin, runs = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
bursts = [int(n) for n in sys.argv[4:]]

def request():
    """Seconds curl took for one small answer through the channel (None when it failed)."""
    out = subprocess.run(["curl", "-s", "-m", "60", "-o", "/dev/null", "-w", "%{http_code} %{time_total}",
                          "--socks5-hostname", f"127.0.0.1:{channel}", f"http://127.0.0.1:{origin}/hello"],
                         capture_output=True, text=True).stdout.split()
    return float(out[1]) if len(out) == 2 and out[0] == "200" else None

def show(values):
    return " ".join("failed" if v is None else f"{v:.2f}" for v in values)

request()  # the channel's first connection pays for loading what it needs once
print(f"one request through a quiet channel, {runs} runs (s): {show([request() for _ in range(runs)])}")
for n in bursts:
    times, opened, after = [], [], []
    for _ in range(runs):
        start = time.monotonic()
        idle = [socket.create_connection(("127.0.0.1", channel)) for _ in range(n)]
        opened.append(time.monotonic() - start)
        times.append(request())
        after.append(request())
        for s in idle:
            s.close()
        time.sleep(3)  # the channel drops the closed ones before the next burst
    print(f"after {n} idle connections (opened in {show(opened)} s), the next request took (s): {show(times)};\n"
          f"  the one after it, with the idle connections still open (s): {show(after)}")
PY

touch "$WORK/idle.go"
for _ in $(seq 300); do kill -0 "$CORVO_PID" 2>/dev/null || break; sleep 0.1; done
