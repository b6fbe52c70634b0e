#!/usr/bin/env bash
# Sets up, builds both architectures and runs every test (the 64-bit build under Wine).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_ROOT="${BUILD_ROOT:-$ROOT/build}"
export BUILD_ROOT
started=$(date +%s)

bash "$ROOT/scripts/setup.sh"
CORVO_SKIP_SETUP=1 bash "$ROOT/scripts/build.sh" x86_64 i686

# The deliverable is 32-bit; the tests run the 64-bit build of the same sources.
check_pe() { # file arch patterns...
  local file="$1" arch="$2" desc pattern
  shift 2
  desc=$(file -b "$file")
  for pattern in "$@"; do
    case "$desc" in *"$pattern"*) ;; *) echo "check: $file is not $pattern: $desc" >&2; exit 1 ;; esac
  done
  echo "check: $arch $(basename "$file"): $desc"
}
for exe in proxy.exe Update.exe proxy.dll; do
  check_pe "$BUILD_ROOT/i686/bin/$exe" i686 "PE32 executable" "Intel 80386"
  check_pe "$BUILD_ROOT/x86_64/bin/$exe" x86_64 "PE32+ executable" "x86-64"
done

X64="$BUILD_ROOT/x86_64"
source "$ROOT/scripts/wine_env.sh" "$X64"
corvo_wine_prefix
corvo_start_xvfb
trap 'kill "$CORVO_XVFB_PID" 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT

RESULTS="$X64/test-results"
rm -rf "$RESULTS" && mkdir -p "$RESULTS"
export GTEST_OUTPUT="xml:Z:${RESULTS}/"
status=0
# The first Wine program of a session starts Wine's own services, which inherit its output
# and live as long as the server: started from a test, they would hold that test's output pipe
# open and ctest would wait for it until the time-out. So the server is kept running and the
# session is started here, with its output going nowhere; a test that still times out gets one
# more run.
wineserver -p 2>/dev/null || true
wine64 wineboot </dev/null >/dev/null 2>&1 || true
ctest --test-dir "$X64" -j "$(nproc)" --output-on-failure --timeout 900 --repeat after-timeout:2 \
  --output-junit "$RESULTS/ctest.junit" || status=1

if [ -f "$ROOT/scripts/fuzz_proxycore.sh" ]; then
  bash "$ROOT/scripts/fuzz_proxycore.sh" || status=1
fi

# Totals: the cases inside each GoogleTest executable (from its XML report), and each other
# ctest entry (the scripted tests) as one case.
python3 - "$RESULTS" <<'PY'
import os, sys, xml.etree.ElementTree as ET
results = sys.argv[1]
passed = failed = skipped = 0
junit = os.path.join(results, "ctest.junit")
entries = ET.parse(junit).getroot().iter("testcase") if os.path.exists(junit) else []
for entry in entries:
    name, status = entry.get("name"), entry.get("status")
    report = os.path.join(results, name + ".xml")
    if os.path.exists(report):
        for case in ET.parse(report).getroot().iter("testcase"):
            if case.find("failure") is not None: failed += 1
            elif case.get("result") == "skipped" or case.find("skipped") is not None: skipped += 1
            else: passed += 1
        if status != "run": failed += 1  # the executable itself failed (crash, time-out)
    elif status == "run": passed += 1
    elif status == "disabled" or status == "notrun" and entry.find("skipped") is not None: skipped += 1
    else: failed += 1
print(f"{passed} passed, {failed} failed, {skipped} skipped")
PY
echo "test command: $(( $(date +%s) - started )) s"
exit $status
