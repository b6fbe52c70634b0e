#!/usr/bin/env bash
# Runs one GoogleTest case under Wine's heap checks and fails on any heap warning, a failed case
# or a crash. Usage: heap_check.sh <wine64> <test program> <case>
set -u
WINE="$1"; PROGRAM="$2"; CASE="$3"
# The case's report must not stand in for the whole program's.
unset GTEST_OUTPUT
output="$(cd "$(dirname "$PROGRAM")" && WINEDEBUG=warn+heap "$WINE" "./$(basename "$PROGRAM")" \
  --gtest_filter="$CASE" 2>&1 | tr -d '\r')"
echo "$output" | grep -v "^\[ *RUN\|^\[ *OK" | tail -n 20
warnings=$(grep -c "warn:heap" <<<"$output")
if [ "$warnings" -gt 0 ]; then echo "heap_check: FAIL $warnings heap warnings"; exit 1; fi
if ! grep -q "^\[  PASSED  \] 1 test" <<<"$output"; then echo "heap_check: FAIL the case did not pass"; exit 1; fi
echo "heap_check: ok, no heap warning"
