# Sourced by the scripts that start the real program under Wine. Before sourcing, set WINE (the
# Wine loader), PROGRAM and DLL (proxy.exe and proxy.dll as built), WORK (a scratch folder whose
# tool/ will hold instance_tool.exe) and REPORT (the words each report line opens with).
[ -n "${DISPLAY:-}" ] || { echo "$REPORT: no DISPLAY (run through scripts/test.sh)"; exit 1; }
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac

status=0
check() { if eval "$2"; then echo "$REPORT: ok   $1"; else echo "$REPORT: FAIL $1"; status=1; fi; }
fail() { echo "$REPORT: FAIL $*"; exit 1; }
tool() { "$WINE" "$WORK/tool/instance_tool.exe" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
wait_for() {  # wait_for <condition> <seconds>
  local until=$((SECONDS + $2))
  while ! eval "$1"; do [ "$SECONDS" -lt "$until" ] || return 1; sleep 0.2; done
}
ended() { ! kill -0 "$1" 2>/dev/null; }
# The tool beside the engine double it was built with, away from the program folders.
install_tool() {  # install_tool <instance_tool.exe>
  mkdir -p "$WORK/tool"
  cp "$1" "$(dirname "$1")/proxy.dll" "$WORK/tool/"
}
# A program folder as installed: proxy.exe, proxy.dll and the network settings, which send
# whatever the library would fetch to a closed loopback port.
make_program_folder() {  # make_program_folder <folder> <closed port>
  local dead="http://127.0.0.1:$2"
  mkdir -p "$1/data"
  cp "$PROGRAM" "$1/proxy.exe"
  cp "$DLL" "$1/proxy.dll"
  printf 'ProbeUrl=%s/\r\nVerifyUrl=%s/\r\nExitIpUrl=%s/\r\nIpInfoUrl=%s/\r\nRulesUrl=%s/\r\n' \
    "$dead" "$dead" "$dead" "$dead" "$dead" > "$1/data/network.ini"
}
