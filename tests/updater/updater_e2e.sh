#!/usr/bin/env bash
# Update.exe end to end under Wine, in a prefix of its own, installed in
# "C:\Program Files\Corvo Test\" (a path with spaces, whose folder item ends in a backslash
# before its closing quote). A release unpacked in "Download\Release" as the program leaves it;
# the updater started with the three items the program writes. Two runs:
#   held     proxy.dll held open without sharing by another program: the message says what could
#            not be replaced (update_not_installed.png) before the program starts again; the
#            installation is the old one whole, the release is kept, no temporary copy is left
#   updated  the program still running for 3 s as its shutdown does: the strip of marks
#            (screenshot), the program's files replaced by the release's, the user's settings
#            files kept though the release carries some, the program started again, the release
#            folder removed
# The restarted program is a stand-in (updater_e2e_tool) that records its command line.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../support/updater_marks.sh"
UPDATER="$1"; TOOL="$2"; WINTOOL="$3"; SHOTS="$4"; PREFIX="$5"
[ -n "${DISPLAY:-}" ] || { echo "e2e: no DISPLAY (run through scripts/test.sh)"; exit 1; }
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
export WINEPREFIX="$PREFIX" WINEARCH=win64
mkdir -p "$SHOTS"
if [ ! -f "$WINEPREFIX/system.reg" ]; then wine64 wineboot -i >/dev/null 2>&1; wineserver -w; fi
status=0
check() { if eval "$2"; then echo "e2e: ok   $1"; else echo "e2e: FAIL $1"; status=1; fi; }

INSTALL="$WINEPREFIX/drive_c/Program Files/Corvo Test"
RELEASE="$INSTALL/Download/Release"
EXPECT="$(dirname "$PREFIX")/updater_e2e_expected"
OLD="$(dirname "$PREFIX")/updater_e2e_old"
W='C:\Program Files\Corvo Test'
# files <folder>: its files below it, sorted, "Download" left out.
files() { (cd "$1" && find . -path ./Download -prune -o -type f -print | sort); }

# --- held: proxy.dll held open without sharing all through the update
rm -rf "$INSTALL" "$EXPECT" "$OLD"
mkdir -p "$INSTALL/data" "$RELEASE/data" "$RELEASE/newdir" "$EXPECT"
cp "$TOOL" "$INSTALL/proxy.exe"
printf 'old engine' > "$INSTALL/proxy.dll"
printf 'channels kept' > "$INSTALL/settings.txt"
printf 'old' > "$INSTALL/data/f0.txt"
cp -r "$INSTALL" "$OLD"
{ cat "$TOOL"; printf 'NEW-RELEASE'; } > "$RELEASE/proxy.exe"
printf 'new engine' > "$RELEASE/proxy.dll"
cp "$UPDATER" "$RELEASE/Update.exe"
for i in $(seq 0 9); do printf 'file %s' "$i" > "$RELEASE/data/f$i.txt"; done
printf 'added' > "$RELEASE/newdir/n.txt"
cp -r "$RELEASE/." "$EXPECT/"
FLAGS="$WINEPREFIX/drive_c/holder"
rm -rf "$FLAGS" && mkdir -p "$FLAGS"
wine64 "$TOOL" hold "$W\\proxy.dll" 'C:\holder' >/dev/null 2>&1 &
HOLDER=$!
for _ in $(seq 300); do [ -f "$FLAGS/held" ] && break; sleep 0.1; done
check "proxy.dll held open without sharing" "[ -f '$FLAGS/held' ]"
wine64 "$TOOL" launch "$W\\Download\\Release\\Update.exe" "$W\\proxy.exe" "$W\\" "$W\\Download\\Release" 0 \
  >/dev/null 2>&1
check "updater started with the three items" "[ $? = 0 ]"
# The updater tries the held file again for about 5 s before it gives up.
wine64 "$WINTOOL" wait "Update" 60 >/dev/null 2>&1
check "the updater's message is shown" "[ $? = 0 ]"
sleep 0.5
import -window root "$SHOTS/update_not_installed.png" 2>/dev/null || xwd -root -silent | convert xwd:- "$SHOTS/update_not_installed.png"
said="$(wine64 "$TOOL" texts "Update" 2>/dev/null | tr -d '\r')"
echo "$said" | sed 's/^/e2e: message: /'
check "the message says the update was not installed and what held it" \
  "echo \"\$said\" | grep -q 'The update could not be installed' && echo \"\$said\" | grep -qF 'Corvo Test\\proxy.dll'"
check "the program is not started before the message is answered" "[ ! -e '$INSTALL/ran.txt' ]"
check "the installation is the old one, whole ($(files "$INSTALL" | tr '\n' ' '))" \
  "[ \"\$(files '$INSTALL')\" = \"\$(files '$OLD')\" ] && diff -r -x Download '$OLD' '$INSTALL' >/dev/null"
check "no temporary copies left" "[ -z \"\$(find '$INSTALL' -name '*.update-new' -o -name '*.update-old')\" ]"
check "the release is kept whole" "diff -r '$EXPECT' '$RELEASE' >/dev/null"
wine64 "$WINTOOL" close "Update" >/dev/null 2>&1
for _ in $(seq 300); do [ -f "$INSTALL/ran.txt" ] && break; sleep 0.1; done
check "the old program started again once the message was answered" "[ -f '$INSTALL/ran.txt' ]"
touch "$FLAGS/release"
wait "$HOLDER"
wine64 "$WINTOOL" gone "Update Window" 30 >/dev/null 2>&1
wineserver -w

# --- updated
rm -rf "$INSTALL" "$EXPECT"
mkdir -p "$RELEASE/data/sub" "$EXPECT"
cp "$TOOL" "$INSTALL/proxy.exe"
printf 'old engine' > "$INSTALL/proxy.dll"
printf 'channels kept' > "$INSTALL/settings.txt"
printf 'kept aside' > "$INSTALL/settings.txt.unreadable"
mkdir -p "$INSTALL/data" && printf 'old' > "$INSTALL/data/f0.txt"
# The release: its own program (the stand-in with a marker appended), engine, updater and 60
# data files at two depths, so that the strip is seen filling.
{ cat "$TOOL"; printf 'NEW-RELEASE'; } > "$RELEASE/proxy.exe"
printf 'new engine' > "$RELEASE/proxy.dll"
cp "$UPDATER" "$RELEASE/Update.exe"
for i in $(seq 0 39); do printf 'file %s' "$i" > "$RELEASE/data/f$i.txt"; done
for i in $(seq 0 19); do printf 'deep %s' "$i" > "$RELEASE/data/sub/g$i.txt"; done
cp -r "$RELEASE/." "$EXPECT/"
# The user's settings files, which a release never replaces, in another case than the user's.
for f in Settings.TXT settingstmp.txt SETTINGS.txt.unreadable settings.txt.unreadable2; do
  printf 'release copy' > "$RELEASE/$f"
done
# A link inside the release (Wine shows a Unix symbolic link as a reparse point, as Windows shows
# a junction): neither the copy nor the removal may go through it.
OUTSIDE="$WINEPREFIX/drive_c/outside of release"
rm -rf "$OUTSIDE" && mkdir -p "$OUTSIDE" && printf 'keep me' > "$OUTSIDE/precious.txt"
ln -s "$OUTSIDE" "$RELEASE/link"

wine64 "$TOOL" launch "$W\\Download\\Release\\Update.exe" "$W\\proxy.exe" "$W\\" "$W\\Download\\Release" 3000 \
  >/dev/null 2>&1
check "updater started with the three items" "[ $? = 0 ]"
started=$(date +%s.%N)
wine64 "$WINTOOL" wait "Update Window" 30 >/dev/null 2>&1
check "the updater's window is shown" "[ $? = 0 ]"
# The copy starts once the program has ended (3 s); the strip is photographed as it fills, and
# the picture with the most marks is kept.
for _ in $(seq 300); do [ "$(ls "$INSTALL/data" | wc -l)" -gt 2 ] && break; sleep 0.05; done
check "copy began only after the running program ended" \
  "python3 -c 'import sys,time; sys.exit(0 if time.time() - $started >= 2.5 else 1)'"
best=$(best_marks "$EXPECT.shot.png" "$SHOTS/update_progress.png" 40 '[ -f "$INSTALL/ran.txt" ]')
rm -f "$EXPECT.shot.png"
check "marks drawn in the strip ($best dark blue pixels; $SHOTS/update_progress.png)" "[ $best -gt 200 ]"
for _ in $(seq 600); do [ -f "$INSTALL/ran.txt" ] && break; sleep 0.1; done
check "program started again" "[ -f '$INSTALL/ran.txt' ]"
check "started as itself ($(cat "$INSTALL/ran.txt" 2>/dev/null))" \
  "grep -q 'Corvo Test.proxy.exe' '$INSTALL/ran.txt'"
wine64 "$WINTOOL" gone "Update Window" 30 >/dev/null 2>&1
wineserver -w
same=1
for f in $(cd "$EXPECT" && find . -type f); do
  cmp -s "$EXPECT/$f" "$INSTALL/$f" || { echo "e2e: differs $f"; same=0; }
done
check "installed files equal the release's" "[ $same = 1 ]"
check "proxy.dll replaced" "[ \"\$(cat '$INSTALL/proxy.dll')\" = 'new engine' ]"
check "settings.txt kept" "[ \"\$(cat '$INSTALL/settings.txt')\" = 'channels kept' ]"
check "settings.txt.unreadable kept" "[ \"\$(cat '$INSTALL/settings.txt.unreadable')\" = 'kept aside' ]"
check "no settings file of the release added ($(ls "$INSTALL" | tr '\n' ' '))" \
  "[ -z \"\$(ls '$INSTALL' | grep -i -x 'settingstmp.txt\|settings.txt.unreadable2')\" ]"
check "no temporary copies left" "[ -z \"\$(find '$INSTALL' -name '*.update-new')\" ]"
left=$(cd "$INSTALL/Download" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ')
check "release folder removed as far as it can be (left: ${left:-nothing})" \
  "[ -z '$left' ] || [ '$left' = './Release ./Release/Update.exe ' ] || [ '$left' = './Release ./Release/Update.exe ./Release/link ' ]"
check "the link in the release was not followed" \
  "[ \"\$(cat '$OUTSIDE/precious.txt')\" = 'keep me' ] && [ ! -e '$INSTALL/link/precious.txt' ]"
[ $status = 0 ] || { wineserver -k; }
exit $status
