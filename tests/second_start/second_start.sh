#!/usr/bin/env bash
# Starting the program a second time in the folder it already runs from, under Wine with the
# real proxy.dll: the first run listens on its two named channels. Each second start (with the
# first's window minimised, hidden as the notification area hides it, or under another
# program's window) must end by itself without opening or moving a channel, without writing
# settings.txt and without emptying "temp" or replacing "~proxy.dll", and must bring the
# first's window back to the front, above the other program's window. A copy in another
# folder meanwhile starts as a program of its own, on its own channel, and a "-child" start in
# the same folder still runs, but never writes the folder's settings file, even when it is
# closed last; nor does a second start from a folder whose name holds "-child" (every start
# there is a "-child" start). Nor does a "-child" run take what its folder's first run owns: the
# Windows system proxy that points at the first's channel, the browser profiles in "temp" and
# the working copy "~proxy.dll" stay as they are while it starts and runs and after it closes,
# closed before the first or after it.
# A start made as the first is ending waits for it and runs. Once all are closed,
# settings.txt holds the first's channel names and ports.
# Usage: second_start.sh <wine64> <proxy.exe> <proxy.dll> <instance_tool.exe>
set -u
WINE="$1"; PROGRAM="$2"; DLL="$3"; TOOL="$4"
WORK="$(mktemp -d /tmp/corvo-second-start.XXXXXX)"
REPORT="second start"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
  # The prefix is this test's own: its server and services end with it.
  wineserver -k 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/start_helpers.sh"
# The prefix's first program starts Wine's services, which would hold the test's output open:
# they are started here with their output going nowhere, and the server kept until the end.
[ -f "$WINEPREFIX/system.reg" ] || { "$WINE" wineboot -i </dev/null >/dev/null 2>&1; wineserver -w; }
wineserver -p 2>/dev/null
"$WINE" wineboot </dev/null >/dev/null 2>&1
"$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1

read -r P_OFFICE P_HOME P_OTHER P_CLOSED P_DESK P_LAB < <(python3 "$(dirname "${BASH_SOURCE[0]}")/../support/free_ports.py" 6)

install_tool "$TOOL"
# The Windows proxy as a user without one has it, so that the first run's is the only one.
tool proxy clear >/dev/null
for folder in one two corvo-child; do make_program_folder "$WORK/$folder" "$P_CLOSED"; done
ONE="$(windows_path "$WORK/one/proxy.exe")"
TWO="$(windows_path "$WORK/two/proxy.exe")"
NAMED="$(windows_path "$WORK/corvo-child/proxy.exe")"
tool write "$(windows_path "$WORK/one/settings.txt")" "Office*" "$P_OFFICE" Home "$P_HOME" >/dev/null
tool write "$(windows_path "$WORK/two/settings.txt")" Elsewhere "$P_OTHER" >/dev/null
tool write "$(windows_path "$WORK/corvo-child/settings.txt")" Desk "$P_DESK" Lab "$P_LAB" >/dev/null
[ -s "$WORK/one/settings.txt" ] && [ -s "$WORK/two/settings.txt" ] || fail "the settings files were not written"
expected="Office $P_OFFICE|Home $P_HOME"
channels() { tool list "$(windows_path "$WORK/${1:-one}/settings.txt")" | paste -sd '|'; }
[ "$(channels)" = "$expected" ] || fail "the written settings read back as '$(channels)'"
cp "$WORK/one/settings.txt" "$WORK/settings.start"
cp "$WORK/corvo-child/settings.txt" "$WORK/settings.named"
# A browser profile of the first run's.
mkdir -p "$WORK/one/temp/tmp_1234" && echo kept > "$WORK/one/temp/tmp_1234/marker"

start() {  # start <folder> [argument]: the program from its folder, as a user starts it; sets STARTED
  (cd "$WORK/$1" && exec "$WINE" proxy.exe ${2:+"$2"} </dev/null >/dev/null 2>&1) &
  STARTED=$!
  PIDS+=("$STARTED")
}
# "<windows pid> <visible> <minimised> <foreground>" of each of the program's windows.
windows_of() { tool windows "$1"; }
close_process() {  # close_process <program> <windows pid> <wine pid>
  tool close "$1" "$2" >/dev/null
  wait_for "ended $3" 30 || { echo "second start: FAIL the program (pid $2) did not end within 30 s of WM_CLOSE"; status=1; kill "$3"; }
  wait "$3" 2>/dev/null
}

start one; FIRST=$STARTED
wait_for '[ -n "$(windows_of "$ONE")" ]' 90 || fail "the first start showed no window"
for port in "$P_OFFICE" "$P_HOME"; do wait_for "listening $port" 60 || fail "the first start did not open port $port"; done
FIRST_ID="$(windows_of "$ONE" | awk 'NR == 1 { print $1 }')"
library_kept() { cmp -s "$WORK/one/~proxy.dll" "$WORK/one/proxy.dll"; }
library_kept || fail "the first start made no working copy of its library"
# What the folder's running owner holds: the Windows proxy ("<ProxyEnable> <ProxyServer>"), the
# browser profiles in temp and the working copy of the library (the same file, not only the
# same bytes).
owned() {
  printf '%s|%s|%s' "$(tool proxy)" "$(cd "$WORK/one/temp" 2>/dev/null && find . | sort | paste -sd ' ')" \
    "$(stat -c '%i %y' "$WORK/one/~proxy.dll" 2>/dev/null)"
}
first_proxy="1 127.0.0.1:$P_OFFICE"
wait_for '[ "$(tool proxy)" = "$first_proxy" ]' 30 ||
  fail "the first start did not make its channel the system proxy ($(tool proxy))"
OWNED="$(owned)"

# What the user sees: which of the first's window and the other program's lies higher in the
# X server's stacking (xwininfo lists the top-most first); nothing without xwininfo.
screen_top() {
  command -v xwininfo >/dev/null || return 0
  xwininfo -root -children | awk '/"Cover"/ { print "cover"; exit } /"Corvo"/ { print "first"; exit }'
}
# Each time another program's small window lies over the first's (its window on top and in
# the foreground), and the first's is minimised, hidden, or left as it is under that window.
for how in minimise hide cover; do
  case $how in minimise) state=minimised ;; hide) state=hidden ;; cover) state="under another program's window" ;; esac
  rm -f "$WORK/cover.out"
  "$WINE" "$WORK/tool/instance_tool.exe" cover "$ONE" "$FIRST_ID" </dev/null >"$WORK/cover.out" 2>/dev/null &
  COVER=$!
  PIDS+=("$COVER")
  wait_for '[ -s "$WORK/cover.out" ] && [ "$(tool above "$ONE" "$FIRST_ID")" = 0 ] && [ "$(screen_top)" != first ]' 30 ||
    fail "the other program's window did not come over the first's"
  case $how in
    minimise)
      tool minimise "$ONE" "$FIRST_ID" >/dev/null
      wait_for '[ "$(windows_of "$ONE" | awk "{ print \$3 }")" = 1 ]' 10 ;;
    hide)
      tool hide "$ONE" "$FIRST_ID" >/dev/null
      wait_for '[ "$(windows_of "$ONE" | awk "{ print \$2 }")" = 0 ]' 10 ;;
  esac || fail "the first's window could not be made to $how"
  start one; SECOND=$STARTED
  # A start that gives way ends within seconds; a whole run never ends by itself.
  if wait_for "ended $SECOND" 90; then
    wait "$SECOND"; rc=$?
    check "the second start with the first's window $state ended by itself (exit code $rc)" "[ $rc = 0 ]"
  else
    check "the second start with the first's window $state ended by itself" false
    break
  fi
  wait_for '[ "$(windows_of "$ONE")" = "$FIRST_ID 1 0 1" ] && [ "$(tool above "$ONE" "$FIRST_ID")" = 1 ]' 10
  check "the first's window came to the front (pid visible minimised foreground: $(windows_of "$ONE" | paste -sd ,))" \
    '[ "$(windows_of "$ONE")" = "$FIRST_ID 1 0 1" ]'
  check "the first's window lies above the other program's window" '[ "$(tool above "$ONE" "$FIRST_ID")" = 1 ]'
  if command -v xwininfo >/dev/null; then
    check "on the screen too, the first's window is stacked above the other program's" '[ "$(screen_top)" = first ]'
  fi
  check "settings.txt untouched while the first runs" 'cmp -s "$WORK/one/settings.txt" "$WORK/settings.start"'
  check "the first's temp folder kept" '[ -f "$WORK/one/temp/tmp_1234/marker" ]'
  check "the first's working copy of the library kept" library_kept
  check "the first's system proxy, temp and library copy as they were ($(owned))" '[ "$(owned)" = "$OWNED" ]'
  check "the first still listens on its ports" 'listening "$P_OFFICE" && listening "$P_HOME"'
  kill "$COVER" 2>/dev/null; wait "$COVER" 2>/dev/null
done

# Another folder is another program.
start two; OTHER=$STARTED
wait_for '[ -n "$(windows_of "$TWO")" ] && listening "$P_OTHER"' 90
check "a copy in another folder starts beside the first and opens its own channel" \
  '[ -n "$(windows_of "$TWO")" ] && listening "$P_OTHER" && ! ended "$OTHER"'
if ! ended "$OTHER"; then
  OTHER_ID="$(windows_of "$TWO" | awk 'NR == 1 { print $1 }')"
  [ -n "$OTHER_ID" ] && close_process "$TWO" "$OTHER_ID" "$OTHER"
fi

# A folder whose name holds "-child": each start there is a "-child" start. The second runs
# beside the first (its channels find their ports taken and move) but, closed last, must not
# save its moved channels over the first's.
named_expected="Desk $P_DESK|Lab $P_LAB"
start corvo-child; NAMED_FIRST=$STARTED
wait_for '[ -n "$(windows_of "$NAMED")" ] && listening "$P_DESK" && listening "$P_LAB"' 90 ||
  fail "the first start in corvo-child did not open its ports"
NAMED_FIRST_ID="$(windows_of "$NAMED" | awk 'NR == 1 { print $1 }')"
start corvo-child; NAMED_SECOND=$STARTED
named_second_id() { windows_of "$NAMED" | awk -v first="$NAMED_FIRST_ID" '$1 != first { print $1; exit }'; }
wait_for '[ -n "$(named_second_id)" ]' 90
check "a second start in corvo-child runs beside the first ($(windows_of "$NAMED" | paste -sd ,))" \
  '[ -n "$(named_second_id)" ] && ! ended "$NAMED_SECOND"'
NAMED_SECOND_ID="$(named_second_id)"
# Both have read the file; the second's channel starts (on other ports) are under way or done.
sleep 5
check "corvo-child: the first still listens on its ports beside the second" 'listening "$P_DESK" && listening "$P_LAB"'
check "corvo-child: settings.txt untouched while both run" 'cmp -s "$WORK/corvo-child/settings.txt" "$WORK/settings.named"'
close_process "$NAMED" "$NAMED_FIRST_ID" "$NAMED_FIRST"
check "corvo-child: the first, closed first, saved its channels ($named_expected): '$(channels corvo-child)'" \
  '[ "$(channels corvo-child)" = "$named_expected" ]'
cp "$WORK/corvo-child/settings.txt" "$WORK/settings.named"
if [ -n "$NAMED_SECOND_ID" ]; then close_process "$NAMED" "$NAMED_SECOND_ID" "$NAMED_SECOND"; fi
check "corvo-child: the second, closed last, left settings.txt as the first saved it ($named_expected): '$(channels corvo-child)'" \
  'cmp -s "$WORK/corvo-child/settings.txt" "$WORK/settings.named"'
check "corvo-child: no temporary or aside settings file left ($(cd "$WORK/corvo-child" && ls | paste -sd ' '))" \
  '! ls "$WORK/corvo-child" | grep -qi "settingstmp\|unreadable"'

# The panes' "-child" instance runs beside the first by design, minimised. It stays until every
# other run of the folder has ended: closed last, it must not save its moved channels.
known="$(windows_of "$ONE" | awk '{ print $1 }' | paste -sd '|')"
child_window() { windows_of "$ONE" | awk -v known="^($known)\$" '$1 !~ known' | head -n 1; }
child_minimised() { [ "$(child_window | awk '{ print $3 }')" = 1 ]; }
# Starts a -child run in the first's folder and checks it beside the first; sets CHILD, CHILD_ID.
start_child() {  # start_child <words for the report>
  start one -child; CHILD=$STARTED
  wait_for child_minimised 90
  check "a -child start in the same folder runs beside the first, minimised ($1: $(child_window))" \
    'child_minimised && ! ended "$CHILD"'
  CHILD_ID="$(child_window | awk '{ print $1 }')"
  # Its channel starts, on moved ports, are done by now.
  sleep 5
  check "the first still listens on its ports beside the -child run ($1)" 'listening "$P_OFFICE" && listening "$P_HOME"'
  check "settings.txt untouched while the -child run runs ($1)" 'cmp -s "$WORK/one/settings.txt" "$WORK/settings.start"'
  check "the first's system proxy, temp and library copy untouched while the -child run runs ($1): $(owned)" \
    '[ "$(owned)" = "$OWNED" ]'
}

# Closed before the first: what the first owns is as it was, and the first runs on.
start_child "closed first"
if [ -n "$CHILD_ID" ]; then close_process "$ONE" "$CHILD_ID" "$CHILD"; fi
check "after the -child run closed, the first's system proxy, temp and library copy are untouched: $(owned)" \
  '[ "$(owned)" = "$OWNED" ]'
check "the first still listens on its ports after the -child run closed" 'listening "$P_OFFICE" && listening "$P_HOME"'

# Closed after the first.
start_child "closed last"

# Once its window is gone, a closing run may still hold its ports and its folder for a moment:
# a start made then waits for its end and runs on the settings it saved.
# The -child run's window stays throughout.
others_of_one() { windows_of "$ONE" | awk -v child="${CHILD_ID:-none}" '$1 != child'; }
tool close "$ONE" "$FIRST_ID" >/dev/null
wait_for '[ -z "$(others_of_one)" ]' 30 || check "the first's window went within 30 s of WM_CLOSE" false
# Its window goes after its system proxy, and before the next start can set one.
check "the first, closing, took its own system proxy back ($(tool proxy))" '[ "$(tool proxy | cut -d" " -f1)" = 0 ]'
start one; AGAIN=$STARTED
wait_for "ended $FIRST" 30 || check "the first ended within 30 s of WM_CLOSE" false
wait "$FIRST" 2>/dev/null
again_runs() { [ -n "$(others_of_one)" ] && listening "$P_OFFICE" && listening "$P_HOME"; }
wait_for again_runs 90
check "a start made as the first was closing runs on the first's ports ($(windows_of "$ONE" | paste -sd ,))" \
  'again_runs && ! ended "$AGAIN"'

# Whatever still runs from the first folder is closed, the -child run last; the settings must
# have come through.
for id in $(others_of_one | awk '{ print $1 }'); do
  tool close "$ONE" "$id" >/dev/null
done
for pid in "$AGAIN" "$SECOND"; do
  wait_for "ended $pid" 30 || check "every run ended within 30 s of WM_CLOSE" false
done
check "with the -child run still running, settings.txt holds the first's channels ($expected): '$(channels)'" \
  '[ "$(channels)" = "$expected" ]'
cp "$WORK/one/settings.txt" "$WORK/settings.start"
# The folder's runs are gone; what they left (a profile a browser still holds, say) stays.
mkdir -p "$WORK/one/temp/tmp_1234" && echo kept > "$WORK/one/temp/tmp_1234/marker"
LEFT="$(owned)"
if [ -n "$CHILD_ID" ]; then close_process "$ONE" "$CHILD_ID" "$CHILD"; fi
check "after the -child run ended last, the system proxy, temp and library copy are as the others left them: $(owned) (was $LEFT)" \
  '[ "$(owned)" = "$LEFT" ]'
check "after the -child run ended last, settings.txt is as the others left it ($expected): '$(channels)'" \
  'cmp -s "$WORK/one/settings.txt" "$WORK/settings.start"'
check "no temporary or aside settings file left ($(cd "$WORK/one" && ls | paste -sd ' '))" \
  '! ls "$WORK/one" | grep -qi "settingstmp\|unreadable"'
exit $status
