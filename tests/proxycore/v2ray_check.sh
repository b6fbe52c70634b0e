#!/usr/bin/env bash
# Runs Debian's v2ray in its configuration-test mode on the configuration that the library
# exported. Exit 77 (skipped) when v2ray is not installed.
set -u
config="$1"
if ! command -v v2ray >/dev/null 2>&1; then
  echo "v2ray is not installed: skipped"
  exit 77
fi
if [ ! -s "$config" ]; then
  echo "no exported configuration at $config"
  exit 1
fi
# v2ray 4 takes "-test -config"; v2ray 5 has a "test" command.
if v2ray -version 2>/dev/null | grep -q '^V2Ray 4'; then
  out=$(v2ray -test -config "$config" 2>&1)
else
  out=$(v2ray test -c "$config" 2>&1)
fi
rc=$?
echo "$out" | tail -n 5
if [ $rc -ne 0 ] || ! echo "$out" | grep -qi "configuration ok"; then
  echo "v2ray rejected the exported configuration"
  exit 1
fi
echo "v2ray accepted the exported configuration"
