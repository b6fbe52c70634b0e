#!/usr/bin/env bash
# The settings tab end to end under Wine: the program on its three channels opens a settings
# pane, which is put beside the channel panes; each of the seven pages is shown in the built-in
# Chinese texts and photographed (settings_general.png ... settings_rules.png); then a font size
# is picked on the general page and must be the size in use a few frames later.
set -u
HOST="$1"; WINTOOL="$2"; SHOTS="$3"; PACK="$4"
[ -n "${DISPLAY:-}" ] || { echo "e2e: no DISPLAY (run through scripts/test.sh)"; exit 1; }
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
HERE="$(dirname "$HOST")"
WORK="$HERE/settings_e2e_run"
rm -rf "$WORK" && mkdir -p "$WORK/Fonts" "$WORK/data" "$SHOTS"
cp "$HOST" "$HERE/proxy.dll" "$WORK/"
cp "$PACK" "$WORK/data/"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WORK/Fonts/"
HOSTEXE="$WORK/$(basename "$HOST")"
STATE="$WORK/settings_state.txt"
COMMANDS="$WORK/settings_command.txt"
status=0
check() { if eval "$2"; then echo "e2e: ok   $1"; else echo "e2e: FAIL $1"; status=1; fi; }
shot() { import -window root "$1" 2>/dev/null || xwd -root -silent | convert xwd:- "$1"; }
# Field of pane $1: 3 open, 4 kind, 5-8 node rectangle (main window client coordinates), 9 shown.
field() { awk -v p="$1" -v f="$2" '$1 == "pane" && $2 == p { print $f }' "$STATE"; }
settings_pane() { awk '$1 == "pane" && $3 == 1 && $4 == 4 { print $2 }' "$STATE" | tail -n 1; }
shown_page() { awk '$1 == "page" { print $2 }' "$STATE"; }
font() { awk -v f="$1" '$1 == "font" { print $f }' "$STATE"; }
wait_for() { for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.1; done; return 1; }
number=0
send() { number=$((number + 1)); echo "$number $*" >> "$COMMANDS"; }
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e_settle.sh"

(cd "$WORK" && wine64 "$HOSTEXE" --write-settings >/dev/null 2>&1)
: > "$COMMANDS"
(cd "$WORK" && exec wine64 "$HOSTEXE" >/dev/null 2>&1) &
pid=$!
if ! wine64 "$WINTOOL" wait Corvo 90; then echo "e2e: no window titled Corvo"; kill $pid; exit 1; fi
wait_for '[ "$(grep -c "^pane" "$STATE" 2>/dev/null)" = 3 ]' 100
settle

send open
wait_for '[ -n "$(settings_pane)" ] && [ "$(field "$(settings_pane)" 5)" != 0 ]' 100
settle
S="$(settings_pane)"
[ -n "$S" ] || { echo "e2e: FAIL no settings pane opened"; wine64 "$WINTOOL" close Corvo; sleep 3; kill $pid 2>/dev/null; exit 1; }
read -r ml mt _ _ < <(awk '$1 == "mainrect" { print $2, $3, $4, $5 }' "$STATE")
# The channel tab shown in the other part.
C="$(awk '$1 == "pane" && $3 == 1 && $4 != 4 && $9 == 1 { print $2 }' "$STATE" | head -n 1)"
read -r cl ct cr cb cshown < <(echo "$(field "$C" 5) $(field "$C" 6) $(field "$C" 7) $(field "$C" 8) $(field "$C" 9)")
read -r pl pt pr pb pshown < <(echo "$(field "$S" 5) $(field "$S" 6) $(field "$S" 7) $(field "$S" 8) $(field "$S" 9)")
check "a settings pane (pane $S) shown beside a channel pane (pane $C): ($cl,$ct)-($cr,$cb) | ($pl,$pt)-($pr,$pb)" \
  "[ -n '$C' ] && [ '$cshown$pshown' = 11 ] && [ $pl -ge $cr ] && [ $pt = $ct ] && [ $pb = $cb ] && [ $((pr - pl)) -gt 400 ]"

# The settings pane on the screen, for the colour count of each page's picture.
sl=$((ml + pl)); st=$((mt + pt)); sw=$((pr - pl)); sh=$((pb - pt))
page=0
for name in general search verify speedtest subscriptions servers rules; do
  send page $page
  wait_for "[ \"\$(shown_page)\" = $page ]" 50
  settle
  # A loaded machine may not have drawn the page yet: a plain picture is taken again.
  for _ in 1 2 3; do
    shot "$SHOTS/settings_$name.png"
    colours=$(convert "$SHOTS/settings_$name.png" -crop "${sw}x${sh}+${sl}+${st}" +repage -format '%k' info:)
    [ "$colours" -gt 8 ] && break
    settle
  done
  check "page $page drawn ($colours colours in the settings pane, $SHOTS/settings_$name.png)" "[ '$colours' -gt 8 ]"
  page=$((page + 1))
done

# A size picked on the general page is the atlas in use a few frames later.
send page 0
wait_for '[ "$(shown_page)" = 0 ]' 50
before="$(font 2)"
size=24; [ "$before" = 24 ] && size=20
send fontsize $size
wait_for '[ "$(font 6)" != "-1" ] && [ "$(font 6)" != "" ]' 300
read -r now frames ready < <(echo "$(font 2) $(font 6) $(font 8)")
check "the picked size $size in use ($now now, $before before; after $frames frames; ready $ready)" \
  "[ '$now' = $size ] && [ '$ready' = 1 ] && [ '$frames' -ge 1 ]"
echo "e2e: font size $size in use $(font 6) frames after the pick"

wine64 "$WINTOOL" close Corvo
for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "e2e: FAIL still running 60 s after WM_CLOSE"; kill -KILL $pid; status=1; fi
exit $status
