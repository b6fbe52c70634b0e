# Sourced by the end-to-end scripts whose test host writes its frame state into "$STATE" a few
# times a second, with a "writes N" line counting the writes.
# settle waits until the frame has shown the last action: the state stays the same over half a
# second in which the host wrote it at least twice (a loaded machine draws late, and a position
# read before the frame caught up sends the next click astray); at least 1 s, at most 30 s.
writes() { awk '$1 == "writes" { print $2 }' "$STATE" 2>/dev/null; }
settle() {
  sleep 1
  local before now w0 w1
  for _ in $(seq 58); do
    w0="$(writes)"; before="$(grep -v '^writes ' "$STATE" 2>/dev/null)"
    sleep 0.5
    w1="$(writes)"; now="$(grep -v '^writes ' "$STATE" 2>/dev/null)"
    [ -n "$now" ] && [ "$now" = "$before" ] && [ $(( ${w1:-0} - ${w0:-0} )) -ge 2 ] && return 0
  done
}
# await <condition> [seconds]: waits until the condition (a shell test of the state) holds, then
# until the frame has settled; the limit (60 s unless given) only ends a wait for an effect that
# never comes. False when the condition never held: the check that follows says what was seen.
await() {
  local until=$((SECONDS + ${2:-60}))
  until eval "$1"; do
    [ "$SECONDS" -lt "$until" ] || { settle; return 1; }
    sleep 0.2
  done
  settle
}
# await_frames <count> <condition>: waits until the condition holds or the host has written its
# state <count> more times (frames it drew, at least 0.2 s of its time apart), for an effect that
# may rightly not come (a pointer position that misses the item looked for). The count follows
# the host's own pace, slow or fast; the 120 s limit only ends a wait on a host that stopped.
await_frames() {
  local start until=$((SECONDS + 120))
  start="$(writes)"
  until eval "$2"; do
    [ $(( $(writes) - ${start:-0} )) -lt "$1" ] && [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.1
  done
}
