#!/usr/bin/env bash
# The update end to end under Wine, in a prefix of its own, with the program installed in
# "C:\Program Files\Corvo Test\" and the maker's service on loopback over HTTPS under a test
# authority that only this prefix trusts (its current user's "Root" store). The program is
# update_host (proxy.exe writing what it shows into update_state.txt) on the real proxy core
# library. Runs, each a fresh start of the program:
#   library   the library's own download (proxy.dll missing) through update_e2e_tool: refused
#             when the origin redirects it to plain http, nothing asked of the http origin;
#             followed from https to https
#   refused   the manifest, redirected from https to https, is read and the question shows
#             (update_question.png); Alt+C leaves the program running with nothing fetched
#             (update_refused.png)
#   plain manifest  the origin redirects the manifest to plain http: not followed, nothing asked
#             of the http origin, no question (as after any failed check)
#   plain release   the origin redirects the archive to plain http: not followed, nothing asked
#             of the http origin, nothing unpacked or started, the failure said in a corner
#             notification (update_plain_refused.png)
#   escaped   Escape while the archive arrives slowly: the download stops at once, no archive and
#             no partial file, nothing unpacked or started, the program keeps running
#             (update_escaped.png)
#   tampered  an archive whose hash is not the manifest's: nothing unpacked or started, proxy.dll
#             in place, the failure said in a corner notification (update_failed.png)
#   climbing  an archive the manifest names rightly holding a "../" entry: the same
#   oversized an archive the manifest names rightly unpacking to more than the ceiling (1025 MiB
#             of zeros in about a megabyte): the same, nothing written
#   accepted  Alt+Y: the archive, redirected from https to https and sent slowly, is downloaded
#             while the frames keep coming (the
#             longest pause is printed), verified, unpacked; the release's Update.exe (the
#             updater's stand-in, recording its command line) starts with the three items and
#             the program ends
#   updated   the release carries the real updater, a new proxy.exe and proxy.dll; a tab is torn
#             off into a window of its own before Alt+Y: the whole program quits, the updater
#             shows its marks (update_progress.png), copies the release over the installation,
#             starts the program again (a new window) and removes the release folder but its own
#             running Update.exe; the installed files are the release's, and settings.txt, which
#             the release does not carry, is read back with the same channels
#   unknown   an origin under an authority the prefix does not trust: no question
set -u
HOST="$1"; CORE="$2"; STANDIN="$3"; TOOL="$4"; DRIVER="$5"; WINTOOL="$6"; FONTS="$7"; SHOTS="$8"; PREFIX="$9"
UPDATER="${10}"; FRAME_DRIVER="${11}"
source "$(dirname "${BASH_SOURCE[0]}")/../support/own_display.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/updater_marks.sh"
mkdir -p "$SHOTS"
source "$(dirname "${BASH_SOURCE[0]}")/../support/wine_session.sh"
corvo_wine_session wine64
status=0
check() { if eval "$2"; then echo "e2e: ok   $1"; else echo "e2e: FAIL $1"; status=1; fi; }
take() { import -window root "$1" 2>/dev/null || xwd -root -silent | convert xwd:- "$1"; }
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
# zip_folder <folder> <archive>: the folder's files under their relative paths.
zip_folder() {
  (cd "$1" && python3 -c '
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for root, _, files in os.walk("."):
        for f in files:
            z.write(os.path.join(root, f), os.path.relpath(os.path.join(root, f), "."))
' "$2")
}

# zeros_zip <archive> <MiB>: one entry "data/zeros.bin" of that many MiB of zeros, deflated once
# and repeated (each piece ends in a full flush, so the pieces stand alone), as a crafted
# archive would be made, without deflating a gigabyte here.
zeros_zip() {
  python3 -c '
import struct, sys, zlib
path, mib = sys.argv[1], int(sys.argv[2])
chunk = bytes(1 << 20)
c = zlib.compressobj(9, zlib.DEFLATED, -15)
piece = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
data = piece * mib + c.flush()
crc = 0
for _ in range(mib):
    crc = zlib.crc32(chunk, crc)
name, size = b"data/zeros.bin", mib << 20
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(data), size, len(name), 0)
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc, len(data), size, len(name),
                      0, 0, 0, 0, 0, 0)
with open(path, "wb") as f:
    f.write(local + name + data)
    at = f.tell()
    f.write(central + name)
    f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central) + len(name), at, 0))
' "$1" "$2"
}

WORK="$(dirname "$PREFIX")/update_e2e_work"
INSTALL="$WINEPREFIX/drive_c/Program Files/Corvo Test"
STATE="$INSTALL/update_state.txt"
rm -rf "$WORK" && mkdir -p "$WORK/site" "$WORK/release/data"
ORIGIN=""; PROGRAM=""; PLAIN_ORIGIN=""
PLAIN="$WORK/plain"
mkdir -p "$PLAIN"
cleanup() {
  [ -n "$PROGRAM" ] && kill "$PROGRAM" 2>/dev/null
  [ -n "$ORIGIN" ] && { kill "$ORIGIN" 2>/dev/null; wait "$ORIGIN" 2>/dev/null; }
  [ -n "$PLAIN_ORIGIN" ] && { kill "$PLAIN_ORIGIN" 2>/dev/null; wait "$PLAIN_ORIGIN" 2>/dev/null; }
  own_display_end
}
trap cleanup EXIT

# Two authorities: the trusted one signs "localhost" (Wine's name check matches no IP address in
# subjectAltName), the unknown one signs a second certificate for the same name.
authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" -keyout "$WORK/$1.key" -out "$WORK/$1.pem" \
    >/dev/null 2>&1
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$WORK/$1-server.key" -out "$WORK/$1-server.csr" \
    >/dev/null 2>&1
  printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\n' > "$WORK/$1.ext"
  openssl x509 -req -in "$WORK/$1-server.csr" -CA "$WORK/$1.pem" -CAkey "$WORK/$1.key" -CAcreateserial -days 2 \
    -extfile "$WORK/$1.ext" -out "$WORK/$1-server.pem" >/dev/null 2>&1
}
authority trusted "Corvo Update Test Authority"
authority unknown "Corvo Unknown Authority"
wine64 "$TOOL" trust "$(winpath "$WORK/trusted.pem")" >/dev/null 2>&1
check "test authority added to the prefix's Root store" "[ $? = 0 ]"

read -r PORT PLAIN_PORT < <(python3 "$(dirname "${BASH_SOURCE[0]}")/../support/free_ports.py" 2)
# wait_port <port>: until something listens there (at most 5 s).
wait_port() {
  for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 1)" 2>/dev/null && return
    sleep 0.1
  done
}
# The same service in the clear, where an origin's redirect would send the program: it serves the
# same files, so a followed redirect would succeed, and notes every request in its requests.txt.
python3 "$(dirname "$0")/update_origin.py" "$PLAIN_PORT" - - "$PLAIN" &
PLAIN_ORIGIN=$!
wait_port "$PLAIN_PORT"
plain_untouched() { [ ! -s "$PLAIN/requests.txt" ]; }
# redirect <path> <location>: the https origin answers that path with a 302 to the location.
redirect() { echo "$1 $2" > "$WORK/site/redirects.txt"; }
serve() {
  [ -n "$ORIGIN" ] && { kill "$ORIGIN" 2>/dev/null; wait "$ORIGIN" 2>/dev/null; }
  python3 "$(dirname "$0")/update_origin.py" "$PORT" "$WORK/$1-server.pem" "$WORK/$1-server.key" "$WORK/site" &
  ORIGIN=$!
  wait_port "$PORT"
}

# The release: the updater's stand-in as Update.exe, a new engine and a data file.
cp "$STANDIN" "$WORK/release/Update.exe"
printf 'new engine' > "$WORK/release/proxy.dll"
printf 'release data' > "$WORK/release/data/readme.txt"
zip_folder "$WORK/release" "$WORK/release.zip"
HASH="$(sha256sum "$WORK/release.zip" | cut -d' ' -f1)"
printf 'version=316\r\nsha256=%s\r\n' "$HASH" > "$WORK/site/manifest.txt"

install() {
  rm -rf "$INSTALL" && mkdir -p "$INSTALL"
  cp "$HOST" "$INSTALL/proxy.exe"
  cp "$CORE" "$INSTALL/proxy.dll"
  [ -d "$FONTS" ] && cp -r "$FONTS" "$INSTALL/Fonts"
  printf 'ServiceBaseUrl=https://localhost:%s/\n' "$PORT" > "$INSTALL/deployment.txt"
  : > "$WORK/site/requests.txt"
  : > "$PLAIN/requests.txt"
  rm -f "$WORK/site/redirects.txt"
  cp "$WORK/site/manifest.txt" "$PLAIN/manifest.txt"
  [ -f "$WORK/site/Release130.zip" ] && cp "$WORK/site/Release130.zip" "$PLAIN/Release130.zip"
}
field() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print }' "$STATE" 2>/dev/null; }
# Waits up to $3 seconds for the state's field $1 to read $2.
await() {
  local i
  for i in $(seq $(( $3 * 10 ))); do [ "$(field "$1")" = "$2" ] && return 0; sleep 0.1; done
  return 1
}
# frames_after <tens>: waits until the program has drawn that many tens of frames more (at most
# 120 s), so that what it had in hand when this was called has reached its frames, at the
# program's own pace.
frames_after() {
  local start
  start="$(field frames)"
  for _ in $(seq 1200); do [ $(( $(field frames) - ${start:-0} )) -ge "$1" ] && return 0; sleep 0.1; done
  return 1
}
start() {
  wine64 "$INSTALL/proxy.exe" >/dev/null 2>&1 &
  PROGRAM=$!
  wine64 "$WINTOOL" wait Corvo 60 >/dev/null 2>&1
}
running() { kill -0 "$PROGRAM" 2>/dev/null; }
stop() {
  wine64 "$WINTOOL" close Corvo >/dev/null 2>&1
  for _ in $(seq 600); do running || break; sleep 0.1; done
  running && kill "$PROGRAM" 2>/dev/null
  wait "$PROGRAM" 2>/dev/null
  PROGRAM=""
}
ORIGINAL_CORE="$(sha256sum "$CORE" | cut -d' ' -f1)"
core_kept() { [ "$(sha256sum "$INSTALL/proxy.dll" | cut -d' ' -f1)" = "$ORIGINAL_CORE" ]; }

# --- library: the download the program makes of a missing proxy.dll
serve trusted
cp "$CORE" "$WORK/site/proxy.dll"; cp "$CORE" "$PLAIN/proxy.dll"
: > "$PLAIN/requests.txt"
rm -rf "$WORK/fetched" && mkdir -p "$WORK/fetched"
redirect /Download/proxy.dll "http://localhost:$PLAIN_PORT/Download/proxy.dll"
wine64 "$TOOL" fetch-library "https://localhost:$PORT/Download/proxy.dll" "$ORIGINAL_CORE" \
  "$(winpath "$WORK/fetched/proxy.dll")" >/dev/null 2>&1
fetched=$?
check "the library's download redirected to plain http is refused ($(tr '\n' ' ' < "$WORK/site/requests.txt"))" \
  "[ $fetched != 0 ] && grep -q '^/Download/proxy.dll' '$WORK/site/requests.txt' && [ -z \"\$(ls -A '$WORK/fetched')\" ]"
check "nothing asked of the plain http origin ($(tr '\n' ' ' < "$PLAIN/requests.txt"))" "plain_untouched"
redirect /Download/proxy.dll "https://localhost:$PORT/Download/moved/proxy.dll"
wine64 "$TOOL" fetch-library "https://localhost:$PORT/Download/proxy.dll" "$ORIGINAL_CORE" \
  "$(winpath "$WORK/fetched/proxy.dll")" >/dev/null 2>&1
fetched=$?
check "the library's download redirected from https to https is followed" \
  "[ $fetched = 0 ] && cmp -s '$CORE' '$WORK/fetched/proxy.dll' && grep -q '^/Download/moved/proxy.dll' '$WORK/site/requests.txt'"
rm -f "$WORK/site/redirects.txt" "$WORK/site/proxy.dll"

# --- refused, the manifest redirected from https to https
cp "$WORK/release.zip" "$WORK/site/Release130.zip"
install
redirect /Update/manifest.txt "https://localhost:$PORT/Update/moved/manifest.txt"
start
await latest 316 120 && await popups 1 60
check "the check found version 316 and the question is open" "[ \"\$(field latest)\" = 316 ] && [ \"\$(field popups)\" = 1 ]"
check "the manifest was read where the redirect led" "grep -q '^/Update/moved/manifest.txt' '$WORK/site/requests.txt'"
sleep 0.5; take "$SHOTS/update_question.png"
wine64 "$DRIVER" alt c >/dev/null 2>&1
await latest 315 60
check "Alt+C answers: asked no more" "[ \"\$(field latest)\" = 315 ] && [ \"\$(field popups)\" = 0 ] && [ \"\$(field started)\" = 0 ]"
sleep 1; take "$SHOTS/update_refused.png"
check "the program still runs" "running && wine64 '$WINTOOL' wait Corvo 1 >/dev/null 2>&1"
check "nothing downloaded" "! grep -q Release130 '$WORK/site/requests.txt' && [ ! -e '$INSTALL/Download/Release130.zip' ]"
stop

# --- plain manifest: the origin sends the manifest's request to plain http
install
redirect /Update/manifest.txt "http://localhost:$PLAIN_PORT/Update/manifest.txt"
start
for _ in $(seq 1200); do grep -q '^/Update/manifest.txt' "$WORK/site/requests.txt" && break; sleep 0.1; done
# The redirect ends the check at once: a few frames later a manifest it had found would show.
frames_after 3
check "the origin redirected the manifest ($(tr '\n' ' ' < "$WORK/site/requests.txt"))" \
  "grep -q '^/Update/manifest.txt' '$WORK/site/requests.txt'"
check "nothing asked of the plain http origin ($(tr '\n' ' ' < "$PLAIN/requests.txt"))" "plain_untouched"
check "no question from a manifest off https (latest $(field latest))" \
  "[ \"\$(field latest)\" = 0 ] && [ \"\$(field popups)\" = 0 ]"
check "the program still runs" "running"
stop

# --- plain release: the origin sends the archive's request to plain http
install
start
await popups 1 120
redirect /Update/Release130.zip "http://localhost:$PLAIN_PORT/Update/Release130.zip"
wine64 "$DRIVER" alt y >/dev/null 2>&1
for _ in $(seq 1200); do [ -n "$(field toast)" ] && break; sleep 0.1; done
sleep 0.5; take "$SHOTS/update_plain_refused.png"
check "the archive off https fails the update ($(field toast))" "field toast | grep -q '下载失败'"
check "the origin redirected the archive" "grep -q '^/Update/Release130.zip' '$WORK/site/requests.txt'"
check "nothing asked of the plain http origin ($(tr '\n' ' ' < "$PLAIN/requests.txt"))" "plain_untouched"
check "nothing downloaded, unpacked or started ($(ls -A "$INSTALL/Download" 2>/dev/null | tr '\n' ' '))" \
  "[ -z \"\$(ls -A '$INSTALL/Download/Release' 2>/dev/null)\" ] && ! ls '$INSTALL/Download' 2>/dev/null | grep -q Release130"
check "proxy.dll in place" "core_kept"
check "the program still runs" "running"
stop

# --- escaped: Escape while the archive arrives, slowly
# Paced far slower than any wait below, so that an unstopped download is still under way.
echo 300 > "$WORK/site/pace"
install
start
await popups 1 120
wine64 "$DRIVER" alt y >/dev/null 2>&1
for _ in $(seq 1200); do grep -q '^/Update/Release130.zip' "$WORK/site/requests.txt" && break; sleep 0.1; done
for _ in $(seq 600); do ls "$INSTALL/Download" 2>/dev/null | grep -q Release130 && break; sleep 0.1; done
download_seen="$(ls "$INSTALL/Download" 2>/dev/null | tr '\n' ' ')"
wine64 "$FRAME_DRIVER" esc >/dev/null 2>&1
for _ in $(seq 600); do ls "$INSTALL/Download" 2>/dev/null | grep -q Release130 || break; sleep 0.1; done
frames_after 1
take "$SHOTS/update_escaped.png"
check "the download was under way before Escape ($download_seen)" "echo '$download_seen' | grep -q Release130"
check "Escape stopped it: no archive and no partial file ($(ls -A "$INSTALL/Download" 2>/dev/null | tr '\n' ' '))" \
  "! ls '$INSTALL/Download' 2>/dev/null | grep -q Release130"
# Long enough for an unstopped download to have ended and started the updater.
sleep 8
check "nothing unpacked or started" \
  "[ -z \"\$(ls -A '$INSTALL/Download/Release' 2>/dev/null)\" ] && ! ls '$INSTALL/Download' 2>/dev/null | grep -q Release130"
check "no failure said for a stop the user asked for ($(field toast))" "! field toast | grep -q '升级失败'"
check "proxy.dll in place" "core_kept"
check "the program still runs" "running && wine64 '$WINTOOL' wait Corvo 1 >/dev/null 2>&1"
stop
rm -f "$WORK/site/pace"

# --- tampered: the archive changed after the manifest named it
{ cat "$WORK/release.zip"; printf 'x'; } > "$WORK/site/Release130.zip"
install
start
await popups 1 120
wine64 "$DRIVER" alt y >/dev/null 2>&1
for _ in $(seq 1200); do [ -n "$(field toast)" ] && break; sleep 0.1; done
sleep 0.5; take "$SHOTS/update_failed.png"
check "the failure is said ($(field toast))" "field toast | grep -q 'update failed\|升级失败'"
check "nothing unpacked or started" \
  "[ -z \"\$(ls -A '$INSTALL/Download/Release' 2>/dev/null)\" ] && [ ! -e '$INSTALL/Download/Release130.zip' ]"
check "proxy.dll in place" "core_kept"
check "the program still runs" "running"
stop

# --- an entry that climbs out of the release folder, in an archive the manifest names rightly
python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("data/readme.txt", "release data")
    z.writestr(zipfile.ZipInfo("../escaped.txt"), "outside")
' "$WORK/site/Release130.zip"
printf 'version=316\r\nsha256=%s\r\n' "$(sha256sum "$WORK/site/Release130.zip" | cut -d' ' -f1)" > "$WORK/site/manifest.txt"
install
start
await popups 1 120
wine64 "$DRIVER" alt y >/dev/null 2>&1
for _ in $(seq 1200); do [ -n "$(field toast)" ] && break; sleep 0.1; done
check "a climbing entry fails the update ($(field toast))" "field toast | grep -q 'update failed\|升级失败'"
check "nothing unpacked or started, nothing written outside the release folder" \
  "[ -z \"\$(ls -A '$INSTALL/Download/Release' 2>/dev/null)\" ] && [ ! -e '$INSTALL/Download/escaped.txt' ] && [ ! -e '$INSTALL/escaped.txt' ]"
check "proxy.dll in place" "core_kept"
check "the program still runs" "running"
stop

# --- an archive past the unpacking ceiling, the manifest naming it rightly
zeros_zip "$WORK/site/Release130.zip" 1025
printf 'version=316\r\nsha256=%s\r\n' "$(sha256sum "$WORK/site/Release130.zip" | cut -d' ' -f1)" > "$WORK/site/manifest.txt"
install
start
await popups 1 120
wine64 "$DRIVER" alt y >/dev/null 2>&1
for _ in $(seq 1200); do [ -n "$(field toast)" ] && break; sleep 0.1; done
check "an archive of $(stat -c %s "$WORK/site/Release130.zip") bytes unpacking to 1025 MiB is refused ($(field toast))" \
  "field toast | grep -q '无法解压'"
check "nothing left behind: no release, no archive ($(du -sk "$INSTALL/Download" 2>/dev/null | cut -f1) KB in Download)" \
  "[ -z \"\$(ls -A '$INSTALL/Download/Release' 2>/dev/null)\" ] && [ ! -e '$INSTALL/Download/Release130.zip' ]"
check "proxy.dll in place" "core_kept"
check "the program still runs" "running"
stop
printf 'version=316\r\nsha256=%s\r\n' "$HASH" > "$WORK/site/manifest.txt"

# --- accepted, the archive redirected from https to https and taking about 10 s to arrive
cp "$WORK/release.zip" "$WORK/site/Release130.zip"
echo 10 > "$WORK/site/pace"
install
redirect /Update/Release130.zip "https://localhost:$PORT/Update/moved/Release130.zip"
start
await popups 1 120
# A few seconds of the question alone, for the frames' pace without a download.
sleep 4
wine64 "$DRIVER" alt y >/dev/null 2>&1
for _ in $(seq 1200); do running || break; sleep 0.1; done
idle_gap="$(field longest_idle_gap_ms)"
check "the program ended after starting the updater" "! running"
wait "$PROGRAM" 2>/dev/null; PROGRAM=""
RAN="$INSTALL/Download/Release/ran.txt"
for _ in $(seq 600); do [ -s "$RAN" ] && break; sleep 0.1; done
# The folder item ends in a backslash: doubled before its closing quote, or the quote is lost.
ITEMS='"C:\Program Files\Corvo Test\proxy.exe" "C:\Program Files\Corvo Test\\" "C:\Program Files\Corvo Test\Download\Release"'
ran_with_items() { grep -qF -- "$ITEMS" "$RAN"; }
check "the release's updater started with program, installation, release ($(cat "$RAN" 2>/dev/null))" "ran_with_items"
check "the release unpacked" "[ \"\$(cat '$INSTALL/Download/Release/data/readme.txt' 2>/dev/null)\" = 'release data' ]"
check "the archive removed" "[ ! -e '$INSTALL/Download/Release130.zip' ]"
check "the archive came where the redirect led" "grep -q '^/Update/moved/Release130.zip' '$WORK/site/requests.txt'"
rm -f "$WORK/site/redirects.txt"
check "proxy.dll kept for the updater to replace" "core_kept"
gap="$(field longest_gap_ms)"; frames="$(field update_frames)"
echo "e2e: figure: $frames frames during the update, longest pause between frames ${gap} ms" \
  "(before it, with the question open: ${idle_gap} ms)"
# The pace is the longest pause, not the count: a loaded machine draws fewer frames in the same
# seconds without the interface ever stopping. A download that held the frames would stop them
# for its whole 10 s; half of that is the bound, far above a loaded machine's own pauses.
check "frames kept coming during the download" "[ \"\${frames:-0}\" -gt 0 ] && [ \"\${gap:-99999}\" -lt 5000 ]"
rm -f "$WORK/site/pace"

# --- updated through the real updater, with a torn-off window open
CHAIN="$WORK/chain"
rm -rf "$CHAIN" && mkdir -p "$CHAIN/data"
cp "$UPDATER" "$CHAIN/Update.exe"
# A new program and library: the same ones with a release's mark appended (still loadable).
{ cat "$HOST"; printf 'release 316'; } > "$CHAIN/proxy.exe"
{ cat "$CORE"; printf 'release 316'; } > "$CHAIN/proxy.dll"
printf 'release data' > "$CHAIN/data/readme.txt"
zip_folder "$CHAIN" "$WORK/site/Release130.zip"
printf 'version=316\r\nsha256=%s\r\n' "$(sha256sum "$WORK/site/Release130.zip" | cut -d' ' -f1)" > "$WORK/site/manifest.txt"
install
(cd "$INSTALL" && wine64 "$INSTALL/proxy.exe" --write-settings >/dev/null 2>&1)
# The manifest held back until a tab is torn off: the question then comes over both windows.
touch "$WORK/site/hold"
start
for _ in $(seq 1200); do grep -q '^tab 1 ' "$STATE" 2>/dev/null && break; sleep 0.1; done
# The drag waits until the program draws steadily (twenty frames in a second, twice): a drag
# during the start's long frames reaches the dock layer as one press, move and release.
for _ in $(seq 60); do
  f0="$(field frames)"; sleep 1; f1="$(field frames)"; sleep 1; f2="$(field frames)"
  [ $(( ${f1:-0} - ${f0:-0} )) -ge 2 ] && [ $(( ${f2:-0} - ${f1:-0} )) -ge 2 ] && break
done
channels_before="$(field channels)"
check "the program read its three channels ($channels_before)" "[ \"\$(echo '$channels_before' | cut -d' ' -f1)\" = 3 ]"
read -r tx ty < <(awk '$1 == "tab" && $2 == 1 { print $3, $4 }' "$STATE")
wine64 "$FRAME_DRIVER" drag "$tx" "$ty" $(( tx - 150 )) $(( ty + 120 )) >/dev/null 2>&1
for _ in $(seq 600); do grep -q '^tab 1 .* own$' "$STATE" && break; sleep 0.1; done
torn=0; grep -q '^tab 1 .* own$' "$STATE" && torn=1
check "a tab torn off into a window of its own ($(grep '^tab' "$STATE" | tr '\n' ' '))" "[ $torn = 1 ]"
rm -f "$WORK/site/hold"
if [ $torn = 1 ] && await popups 1 120; then
  wine64 "$DRIVER" alt y >/dev/null 2>&1
  for _ in $(seq 600); do running || break; sleep 0.1; done
  check "the whole program quit, the torn-off window with it" \
    "! running && [ \"\$(wine64 '$FRAME_DRIVER' windows | tr -d '\r')\" = 0 ]"
fi
if running; then
  stop
else
  wait "$PROGRAM" 2>/dev/null; PROGRAM=""
  rm -f "$STATE"
  best=$(best_marks "$WORK/progress.png" "$SHOTS/update_progress.png" 60 '[ -s "$STATE" ]')
  check "the updater showed its marks ($best dark blue pixels)" "[ $best -gt 200 ]"
  for _ in $(seq 600); do [ -s "$STATE" ] && [ -n "$(field channels)" ] && break; sleep 0.1; done
  check "the program started again (a new window)" "wine64 '$WINTOOL' wait Corvo 30 >/dev/null 2>&1"
  check "settings.txt read back with the same channels ($(field channels))" "[ \"\$(field channels)\" = '$channels_before' ]"
  same=1
  for f in $(cd "$CHAIN" && find . -type f); do
    cmp -s "$CHAIN/$f" "$INSTALL/$f" || { echo "e2e: differs $f"; same=0; }
  done
  check "the installed files are the release's" "[ $same = 1 ]"
  wine64 "$WINTOOL" gone "Update Window" 30 >/dev/null 2>&1
  left="$(cd "$INSTALL/Download/Release" 2>/dev/null && find . -type f | sort | tr '\n' ' ')"
  check "the release folder removed but the updater's own running file ('$left')" \
    "[ -z '$left' ] || [ '$left' = './Update.exe ' ]"
  # The program the updater started is no child of this script: closed, then ended by its id.
  restarted="$(pgrep -n -f 'Corvo Test.proxy.exe' || true)"
  wine64 "$WINTOOL" close Corvo >/dev/null 2>&1
  for _ in $(seq 600); do [ -n "$restarted" ] && kill -0 "$restarted" 2>/dev/null || break; sleep 0.1; done
  [ -n "$restarted" ] && kill "$restarted" 2>/dev/null
fi

# --- unknown authority: the check fails, no question
serve unknown
install
start
# The program connects, finds the chain's authority unknown and asks nothing over it.
await latest 0 120
for _ in $(seq 1200); do grep -q '^handshake' "$WORK/site/requests.txt" && break; sleep 0.1; done
frames_after 3
check "the program reached the origin ($(tr '\n' ' ' < "$WORK/site/requests.txt"))" \
  "grep -q '^handshake' '$WORK/site/requests.txt'"
check "no manifest read over that chain" "! grep -q manifest '$WORK/site/requests.txt'"
check "no question under an unknown authority (latest $(field latest))" \
  "[ \"\$(field latest)\" = 0 ] && [ \"\$(field popups)\" = 0 ]"
check "the program still runs" "running"
stop

[ $status = 0 ] || wineserver -k
exit $status
