#!/usr/bin/env bash
# Starting the real program, under Wine with the real proxy.dll, from a folder on a volume with
# 1 MB free: its working copy of the library ("~proxy.dll", some 4.8 MB) is cut short there.
# The channel must listen all the same, through the library itself, and no cut copy may stay
# behind. Then a library that cannot be loaded at all (a cut proxy.dll): the user must be told
# why in a message box before the window comes.
# The volume is a small tmpfs, which needs root to mount; without it the test is skipped (77).
# Usage: full_volume.sh <wine64> <proxy.exe> <proxy.dll> <instance_tool.exe>
set -u
WINE="$1"; PROGRAM="$2"; DLL="$3"; TOOL="$4"
WORK="$(mktemp -d /tmp/corvo-full-volume.XXXXXX)"
REPORT="full volume"
VOL="$WORK/volume"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  mountpoint -q "$VOL" && umount "$VOL"
  rm -rf "$WORK"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/start_helpers.sh"

read -r P_DESK P_CLOSED < <(python3 "$(dirname "${BASH_SOURCE[0]}")/../support/free_ports.py" 2)

install_tool "$TOOL"
mkdir -p "$VOL"
program_bytes=$(( $(stat -c %s "$PROGRAM") + $(stat -c %s "$DLL") ))
mount -t tmpfs -o "size=$(( program_bytes / 1048576 + 4 ))m" tmpfs "$VOL" 2>/dev/null ||
  { echo "full volume: SKIP a tmpfs cannot be mounted here (needs root)"; exit 77; }

make_program_folder "$VOL" "$P_CLOSED"
tool write "$(windows_path "$VOL/settings.txt")" Desk "$P_DESK" >/dev/null
[ -s "$VOL/settings.txt" ] || fail "the settings file was not written"
EXE="$(windows_path "$VOL/proxy.exe")"

start() {  # the program from its folder, as a user starts it; sets STARTED
  (cd "$VOL" && exec "$WINE" proxy.exe </dev/null >/dev/null 2>&1) &
  STARTED=$!
  PIDS+=("$STARTED")
}
close_program() {  # close_program <wine pid>
  local id
  id="$(tool windows "$EXE" | awk 'NR == 1 { print $1 }')"
  [ -n "$id" ] && tool close "$EXE" "$id" >/dev/null
  wait_for "ended $1" 30 || { echo "full volume: FAIL the program did not end within 30 s of WM_CLOSE"; status=1; kill "$1"; }
  wait "$1" 2>/dev/null
}

# 1. A full volume: 1 MB left for a copy of 4.8 MB.
available=$(df -B1 --output=avail "$VOL" | tail -n 1)
head -c $(( available - 1048576 )) /dev/zero > "$VOL/filler"
start; FIRST=$STARTED
wait_for '[ -n "$(tool windows "$EXE")" ] && listening "$P_DESK"' 90
check "on a full volume the channel listens on $P_DESK (free now: $(df -B1 --output=avail "$VOL" | tail -n 1) bytes)" \
  'listening "$P_DESK"'
check "no cut working copy stays beside the library ($(ls -l "$VOL" | awk 'NR > 1 { print $5, $9 }' | paste -sd ,))" \
  '[ ! -e "$VOL/~proxy.dll" ] || cmp -s "$VOL/~proxy.dll" "$VOL/proxy.dll"'
check "no message box: the program serves ($(tool boxes "$EXE" | paste -sd ' '))" '[ -z "$(tool boxes "$EXE")" ]'
# Room for the exit save, which is not what this test is about.
rm -f "$VOL/filler"
close_program "$FIRST"

# 2. No library that loads: a proxy.dll cut short.
head -c 1048576 "$DLL" > "$VOL/proxy.dll"
start; SECOND=$STARTED
wait_for '[ -n "$(tool boxes "$EXE")" ] || [ -n "$(tool windows "$EXE")" ]' 90
box="$(tool boxes "$EXE" | paste -sd ' ')"
check "a library that cannot be loaded is told ($box)" \
  '[[ "$box" == *"proxy.dll could not be loaded (error "* ]]'
for _ in 1 2 3; do [ -z "$(tool boxes "$EXE")" ] && break; tool answer "$EXE" >/dev/null; sleep 1; done
wait_for '[ -n "$(tool windows "$EXE")" ]' 90 || check "the window comes after the message" false
close_program "$SECOND"
exit $status
