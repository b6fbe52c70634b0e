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
