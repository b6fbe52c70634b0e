#!/usr/bin/env bash
# Starts the loopback origin of the import tests and runs the test against it.
# Usage: import_fetch.sh <gtest_run.py> <report dir> <wine64> <test exe>
set -u
RUNNER="$1"; REPORTS="$2"; WINE="$3"; EXE="$4"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PORT="$(python3 "$HERE/../support/free_ports.py")"
python3 "$HERE/import_origin.py" "$PORT" &
ORIGIN=$!
trap 'kill $ORIGIN 2>/dev/null; wait $ORIGIN 2>/dev/null' EXIT
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $PORT), 1)" 2>/dev/null && break
  sleep 0.1
done
export CORVO_IMPORT_ORIGIN="http://127.0.0.1:$PORT"
python3 "$RUNNER" --name test_import_fetch --emulator "$WINE" --report-dir "$REPORTS" -- "$EXE" --gtest_color=no
