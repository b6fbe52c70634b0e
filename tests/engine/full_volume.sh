#!/usr/bin/env bash
# Runs the settings cases that need a full volume on a small tmpfs of their own: mounting needs
# root, and without it the run is skipped (exit 77).
# Usage: full_volume.sh <wine64> <test_engine.exe>
set -u
WINE="$1"; TESTS="$2"
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
VOLUME="$(mktemp -d /tmp/corvo-full-volume.XXXXXX)"
if ! mount -t tmpfs -o size=2m tmpfs "$VOLUME" 2>/dev/null; then
  rmdir "$VOLUME"
  echo "full volume: no tmpfs could be mounted (not root?): skipped"
  exit 77
fi
cleanup() { umount "$VOLUME" 2>/dev/null; rmdir "$VOLUME" 2>/dev/null; }
trap cleanup EXIT
CORVO_SMALL_VOLUME="Z:${VOLUME//\//\\}" "$WINE" "$TESTS" --gtest_filter='SettingsFullVolumeTest.*' </dev/null
