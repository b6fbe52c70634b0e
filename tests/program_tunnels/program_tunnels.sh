#!/usr/bin/env bash
# The program end to end through encrypted tunnels: Debian's ss-server (aes-128-gcm, leaving
# from 127.0.0.11) and a v2ray vless inbound (leaving from 127.0.0.21) on loopback, the python
# origin, and a program folder holding proxy.exe, proxy.dll, the start-up host and a settings
# file whose one channel, in global mode with automatic selection on, holds both nodes.
#  1. proxy.exe starts with its window; curl through the channel's port, in every inbound kind,
#     reaches the origin through one of the nodes; closing the window ends the program and
#     closes the port.
#  2. The start-up host loads the same file and samples snapshot field 4 (what the status bar
#     shows) every 400 ms: true while the channel carries traffic; after ss-server stops, the
#     channel carries on through the vless node and the field is true again; after v2ray stops
#     too, nothing carries and the field turns false.
# Usage: program_tunnels.sh <wine64> <status_host.exe> <proxy.exe> <proxy.dll> <wintool.exe>
set -u
WINE="$1"; HOST="$2"; PROGRAM="$3"; DLL="$4"; WINTOOL="$5"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for tool in ss-server v2ray curl python3; do
  command -v "$tool" >/dev/null || { echo "program tunnels: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

WORK="$(mktemp -d /tmp/corvo-program-tunnels.XXXXXX)"
PIDS=()
SS_PID=""; V2_PID=""; WATCH_PID=""; APP_PID=""
cleanup() {
  [ -n "$WATCH_PID" ] && touch "$WORK/app/field4.txt.stop" && { wait "$WATCH_PID" 2>/dev/null; }
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  for pid in "${PIDS[@]}" $SS_PID $V2_PID; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}" $SS_PID $V2_PID; do wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "program tunnels: $*"; [ -f "$WORK/app/field4.txt" ] && tr '\n' ' ' < "$WORK/app/field4.txt" && echo; exit 1; }

read -r P_ORIGIN P_SILENT P_SS P_VL P_CHANNEL < <(python3 "$HERE/../support/free_ports.py" 5)
UUID="5c1b0a8e-3f52-4c8e-9a55-2a7d1f0c9b31"
mkdir -p "$WORK/site" "$WORK/app/data"
echo "hello through the program" > "$WORK/site/hello.txt"

python3 "$HERE/../proxycore_net/origin.py" "$WORK/site" "$P_ORIGIN" 127.0.0.1 "$P_SILENT" & PIDS+=($!)
ss-server -s 127.0.0.1 -p "$P_SS" -k "program-ss" -m aes-128-gcm -b 127.0.0.11 >/dev/null 2>&1 & SS_PID=$!
cat > "$WORK/v2ray.json" <<JSON
{"log": {"loglevel": "none"},
 "inbounds": [{"listen": "127.0.0.1", "port": $P_VL, "protocol": "vless",
               "settings": {"clients": [{"id": "$UUID"}], "decryption": "none"}}],
 "outbounds": [{"protocol": "freedom", "sendThrough": "127.0.0.21"}]}
JSON
v2ray -config "$WORK/v2ray.json" >/dev/null 2>&1 & V2_PID=$!

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
waitport() { for _ in $(seq 400); do listening "$1" && return 0; sleep 0.05; done; return 1; }
for port in "$P_ORIGIN" "$P_SS" "$P_VL"; do waitport "$port" || fail "a peer did not start on $port"; done

cp "$HOST" "$WORK/app/status_host.exe"
cp "$PROGRAM" "$WORK/app/proxy.exe"
cp "$DLL" "$WORK/app/proxy.dll"
o="http://127.0.0.1:$P_ORIGIN"
printf 'ProbeUrl=%s\r\nVerifyUrl=%s\r\nExitIpUrl=%s\r\nIpInfoUrl=%s\r\n' \
  "$o/generate_204" "$o/generate_204" "$o/ip" "$o/ip" > "$WORK/app/data/network.ini"
SS_LINK="ss://$(printf '%s' "aes-128-gcm:program-ss" | base64 -w0)@127.0.0.1:$P_SS#program-ss"
VL_LINK="vless://$UUID@127.0.0.1:$P_VL?type=tcp&security=none#program-vless"
cd "$WORK/app" || exit 1
"$WINE" status_host.exe write "$P_CHANNEL" "$SS_LINK" "$VL_LINK" </dev/null || fail "the settings file was not written"
[ -s settings.txt ] || fail "no settings.txt"
cp settings.txt settings.start

x="127.0.0.1:$P_CHANNEL"
through() { curl -s -m 10 "$@" "$o/ip"; }
# The exit address names the server that carried the request: while both work, automatic
# selection may have chosen either (the faster one on loopback is a matter of chance).
expect_exit() {  # expect_exit <what> <address pattern>
  local seen=""
  for kind in "--socks5-hostname $x" "-x http://$x" "-p -x http://$x" "--socks4a $x"; do
    got=$(through $kind)
    [[ "$got" =~ ^($2)$ ]] || fail "$1: curl $kind answered '$got', not $2"
    seen="$seen $got"
  done
  echo "program tunnels: $1: every inbound kind reached the origin, leaving from$seen"
}
EITHER='127\.0\.0\.11|127\.0\.0\.21'


# 1. The program with its window.
if [ -n "${DISPLAY:-}" ]; then
  case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
  "$WINE" proxy.exe </dev/null >/dev/null 2>&1 & APP_PID=$!
  "$WINE" "$WINTOOL" wait Corvo 90 </dev/null || fail "no window titled Corvo appeared"
  waitport "$P_CHANNEL" || fail "proxy.exe did not open the channel's port $P_CHANNEL"
  expect_exit "proxy.exe" "$EITHER"
  [ "$(curl -s -m 10 --socks5-hostname "$x" "$o/hello.txt")" = "hello through the program" ] || fail "proxy.exe: the file did not come through"
  "$WINE" "$WINTOOL" close Corvo </dev/null || fail "could not close the window"
  for _ in $(seq 200); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$APP_PID" 2>/dev/null && fail "proxy.exe did not exit within 20 s of WM_CLOSE"
  wait "$APP_PID"; APP_PID=""
  for _ in $(seq 100); do listening "$P_CHANNEL" || break; sleep 0.1; done
  listening "$P_CHANNEL" && fail "the channel's port stayed open after the program ended"
  cp settings.start settings.txt
else
  echo "program tunnels: no DISPLAY, the window run is left out (scripts/test.sh starts one)"
fi

# 2. The status field through the program's start-up path.
"$WINE" status_host.exe watch field4.txt </dev/null & WATCH_PID=$!
waitport "$P_CHANNEL" || fail "the start-up host did not open the channel's port"
expect_exit "working channel" "$EITHER"
before=$(wc -l < field4.txt)
sleep 2
samples=$(tail -n +"$((before + 1))" field4.txt | sort -u | tr '\n' ' ')
[ "$samples" = "true " ] || fail "field 4 while the channel works: $samples"

kill "$SS_PID"; wait "$SS_PID" 2>/dev/null; SS_PID=""
expect_exit "ss-server stopped" '127\.0\.0\.21'
settled=""
for _ in $(seq 50); do
  [ "$(tail -n 3 field4.txt | sort -u)" = "true" ] && { settled=1; break; }
  sleep 0.2
done
[ -n "$settled" ] || fail "field 4 did not settle on true while the vless node carries the channel"

kill "$V2_PID"; wait "$V2_PID" 2>/dev/null; V2_PID=""
got=$(through --socks5-hostname "$x")
[ -z "$got" ] || fail "with both servers stopped curl still answered '$got'"
turned=""
for _ in $(seq 100); do
  [ "$(tail -n 1 field4.txt)" = "false" ] && { turned=1; break; }
  sleep 0.2
done
[ -n "$turned" ] || fail "field 4 did not turn false within 20 s of both servers stopping"
echo "program tunnels: field 4 turned false once nothing carried the channel"
touch field4.txt.stop
wait "$WATCH_PID"; rc=$?; WATCH_PID=""
[ "$rc" = 0 ] || fail "the start-up host ended with $rc"
exit 0
