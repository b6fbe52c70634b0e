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
check_pe() { # file expected-description
  local desc
  desc=$(file -b "$1")
  case "$desc" in
    *"$2"*) echo "check: $(basename "$1") ($3): $desc" ;;
    *) echo "check: $1 is not $2: $desc" >&2; exit 1 ;;
  esac
}
for exe in proxy.exe Update.exe proxy.dll; do
  check_pe "$BUILD_ROOT/i686/bin/$exe" "PE32 executable" i686
  check_pe "$BUILD_ROOT/i686/bin/$exe" "Intel 80386" i686
  check_pe "$BUILD_ROOT/x86_64/bin/$exe" "PE32+ executable" x86_64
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
ctest --test-dir "$X64" -j "$(nproc)" --output-on-failure --timeout 900 || status=1

if [ -f "$ROOT/scripts/fuzz_proxycore.sh" ]; then
  bash "$ROOT/scripts/fuzz_proxycore.sh" || status=1
fi

# Totals of the test cases inside the executables, from their XML reports.
python3 - "$RESULTS" <<'PY'
import glob, sys, xml.etree.ElementTree as ET
passed = failed = skipped = 0
for path in glob.glob(sys.argv[1] + "/*.xml"):
    for case in ET.parse(path).getroot().iter("testcase"):
        if case.find("failure") is not None: failed += 1
        elif case.get("result") == "skipped" or case.find("skipped") is not None: skipped += 1
        else: passed += 1
print(f"test cases: {passed} passed, {failed} failed, {skipped} skipped")
PY
echo "test command: $(( $(date +%s) - started )) s"
exit $status
