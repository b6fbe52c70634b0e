#!/usr/bin/env bash
# The dialogs against the real proxy core library: starts the loopback origin, points the
# maker's service address of "deployment.txt" beside the test at it, and runs the test.
# Usage: dialogs_net.sh <gtest_run.py> <report dir> <wine64> <test exe>
set -u
RUNNER="$1"; REPORTS="$2"; WINE="$3"; EXE="$4"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WORK="$(mktemp -d /tmp/corvo-dialogs.XXXXXX)"
PORT="$(python3 "$HERE/../support/free_ports.py")"
python3 "$HERE/dialog_origin.py" "$PORT" "$WORK/feedback.txt" &
ORIGIN=$!
trap 'kill $ORIGIN 2>/dev/null; wait $ORIGIN 2>/dev/null; rm -rf "$WORK"' EXIT
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $PORT), 1)" 2>/dev/null && break
  sleep 0.1
done
# The base is given with its trailing '/', as the settings keep it.
printf 'ServiceBaseUrl=http://127.0.0.1:%s/\n' "$PORT" > "$(dirname "$EXE")/deployment.txt"
export CORVO_DIALOG_ORIGIN="http://127.0.0.1:$PORT"
export CORVO_DIALOG_RECORD="Z:$(echo "$WORK/feedback.txt" | tr / '\\')"
python3 "$RUNNER" --name test_dialogs_net --emulator "$WINE" --report-dir "$REPORTS" -- "$EXE" --gtest_color=no
