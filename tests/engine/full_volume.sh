#!/usr/bin/env bash
# Runs the settings, export and rule-download cases that need a full volume on a small tmpfs of
# their own: mounting needs root, and without it the run is skipped (exit 77). The test program
# is started from the volume, through links that take no room there, so that what it writes
# beside itself ("GFW.yaml") lands on the full volume too.
# Usage: full_volume.sh <wine64> <test_engine.exe>
set -u
WINE="$1"; TESTS="$2"
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
PROGRAM_DIR="$(dirname "$TESTS")"
VOLUME="$(mktemp -d /tmp/corvo-full-volume.XXXXXX)"
# Room for the working copy the binding makes of the library beside the program, and 2 MB more.
if ! mount -t tmpfs -o "size=$(( $(stat -L -c %s "$PROGRAM_DIR/proxy.dll") / 1048576 + 3 ))m" tmpfs "$VOLUME" 2>/dev/null; then
  rmdir "$VOLUME"
  echo "full volume: no tmpfs could be mounted (not root?): skipped"
  exit 77
fi
# And a read-only one holding a "Proxy.txt" an export must leave as it is.
READONLY="$(mktemp -d /tmp/corvo-readonly-volume.XXXXXX)"
cleanup() { umount "$VOLUME" 2>/dev/null; rmdir "$VOLUME" 2>/dev/null; umount "$READONLY" 2>/dev/null; rmdir "$READONLY" 2>/dev/null; }
trap cleanup EXIT
mount -t tmpfs -o size=1m tmpfs "$READONLY" && printf 'vmess://kept\n' > "$READONLY/Proxy.txt" &&
  mount -o remount,ro "$READONLY" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/../support/wine_session.sh"
corvo_wine_session "$WINE"
ln -s "$TESTS" "$VOLUME/" && ln -s "$PROGRAM_DIR/proxy.dll" "$VOLUME/proxy.dll" || exit 1
CORVO_SMALL_VOLUME="Z:${VOLUME//\//\\}" CORVO_READONLY_VOLUME="Z:${READONLY//\//\\}" "$WINE" "$VOLUME/$(basename "$TESTS")" \
  --gtest_filter='SettingsFullVolumeTest.*:ExportFullVolumeTest.*:ExportRefusedTest.AnExportToAReadOnlyVolumeIsTold' </dev/null
