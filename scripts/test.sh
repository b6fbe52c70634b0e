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
# session is started here, with its output going nowhere.
wineserver -p 2>/dev/null || true
wine64 wineboot </dev/null >/dev/null 2>&1 || true
# A crash is reported in the test's output and ends its program: Wine's crash dialog would wait
# on the virtual display for a click until the time-out.
wine64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 || true
ctest --test-dir "$X64" -j "$(nproc)" --output-on-failure --timeout 900 \
  --output-junit "$RESULTS/ctest.junit" || status=1

if [ -f "$ROOT/scripts/fuzz_proxycore.sh" ]; then
  bash "$ROOT/scripts/fuzz_proxycore.sh" || status=1
fi
echo "test command: $(( $(date +%s) - started )) s"

# Totals: the cases inside each GoogleTest entry (label "gtest") from its XML report, and each
# other ctest entry (the scripted tests) as one case. A GoogleTest entry without a whole
# report ran an unknown number of its cases: it counts as failed, never as passed.
ctest --test-dir "$X64" --show-only=json-v1 > "$RESULTS/ctest.json"
python3 - "$RESULTS" <<'PY' || status=1
import json, os, sys, xml.etree.ElementTree as ET
results = sys.argv[1]
passed = failed = skipped = 0
gtest = set()
for test in json.load(open(os.path.join(results, "ctest.json"))).get("tests", []):
    for prop in test.get("properties", []):
        if prop.get("name") == "LABELS" and "gtest" in prop.get("value", []):
            gtest.add(test["name"])
junit = os.path.join(results, "ctest.junit")
entries = list(ET.parse(junit).getroot().iter("testcase")) if os.path.exists(junit) else []
if not entries:
    print("totals: ctest left no results")
    failed += 1
for entry in entries:
    name, status = entry.get("name"), entry.get("status")
    if name not in gtest or status == "disabled":
        if status == "run": passed += 1
        elif status == "disabled" or status == "notrun" and entry.find("skipped") is not None: skipped += 1
        else: failed += 1
        continue
    report = os.path.join(results, name + ".xml")
    try:
        root = ET.parse(report).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"totals: {name}: no whole report ({e.__class__.__name__}): counted as one failed case")
        failed += 1
        continue
    cases = [case for suite in root.iter("testsuite") if suite.get("name") != "NonTestSuiteFailure"
             for case in suite.iter("testcase")]
    for case in root.iter("testcase"):
        if case.find("failure") is not None: failed += 1
        elif case.get("result") in ("skipped", "suppressed") or case.find("skipped") is not None: skipped += 1
        elif case.get("status") == "run" and case.get("result") == "completed": passed += 1
        else: failed += 1
    try:
        unlisted = int(root.get("tests")) - len(cases)
    except (TypeError, ValueError):
        unlisted = 1
    if unlisted:
        print(f"totals: {name}: its report lists {len(cases)} cases of {root.get('tests')}: the difference counts as failed")
        failed += abs(unlisted)
    if status != "run":
        print(f"totals: {name}: the entry itself failed (crash, time-out or a refused report)")
        failed += 1
print(f"{passed} passed, {failed} failed, {skipped} skipped")
sys.exit(1 if failed else 0)
PY
exit $status
