# Sourced by the scripts that start Wine programs in a prefix ($WINEPREFIX).
# corvo_wine_session <wine64>: starts the prefix's server and Wine's own services with their
# output going nowhere, making the prefix when it is missing. The first Wine program of a session
# starts those services, which inherit its output and live as long as the server: started by the
# test's own program, they would hold the test's output pipe open and ctest would wait for them
# until the time-out, long after every check passed. The server stays up while the entry runs
# (and a minute after its last program, unless another entry started it for longer).
corvo_wine_session() {
  local wine="${1:-wine64}"
  case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
  # A new prefix is made by the wineboot below, under the server started here. (No waiting for
  # the server's end: other entries may share the prefix and keep it running.)
  mkdir -p "$WINEPREFIX"
  wineserver -p60 </dev/null >/dev/null 2>&1
  "$wine" wineboot </dev/null >/dev/null 2>&1
  # A crash is reported in the output and ends the program: Wine's crash dialog would wait on
  # the display for a click until the time-out.
  "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1
  return 0
}
