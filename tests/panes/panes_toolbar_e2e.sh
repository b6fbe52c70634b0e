#!/usr/bin/env bash
# The floating pane tool bar and the channel picker end to end under Wine: the program shows a
# 2 by 2 grid and the cursor is put on a pane: the tool bar stands at that pane's top right,
# 70 % opaque (screenshot); on a button it turns opaque and the button's tooltip shows after the
# rest (screenshot); change IP (301) opens the channel picker and reaches no pane command.
# Without a second instance the picker is empty and closes by itself; with a second instance
# started with "-child" from its own folder it lists that instance's three channels
# (screenshot) and marks a pick again when it opens anew. 304 enlarges the pane, 305 closes it.
# The layout picker, opened through the host (the navigation bar that opens it is shown by no
# pane): without a second instance its channel cells read "无可用通道" and it closes by itself
# at 15 s; with one it pairs the open panes with that instance's channels (screenshot), and a
# layout picked is stored as Row and Col in the settings file once the focus leaves it. While a
# request waits on an instance that does not answer, replies sent by a third process are
# refused.
set -u
HOST="$1"; WINTOOL="$2"; COMMAND="$3"; PROBE="$4"; SHOTS="$5"; SETTINGS_TEXT="$6"
[ -n "${DISPLAY:-}" ] || { echo "e2e: no DISPLAY (run through scripts/test.sh)"; exit 1; }
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
HERE="$(dirname "$HOST")"
WORK="$HERE/panes_toolbar_e2e_run"
rm -rf "$WORK" && mkdir -p "$WORK/Fonts" "$SHOTS"
cp "$HOST" "$HERE/proxy.dll" "$WORK/"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WORK/Fonts/"
HOSTEXE="$WORK/$(basename "$HOST")"
STATE="$WORK/frame_state.txt"
status=0
check() { if eval "$2"; then echo "e2e: ok   $1"; else echo "e2e: FAIL $1"; status=1; fi; }
shot() { import -window root "$1" 2>/dev/null || xwd -root -silent | convert xwd:- "$1"; }
field() { awk -v p="$1" -v f="$2" '$1 == "pane" && $2 == p { print $f }' "$STATE"; }
open_panes() { awk '$1 == "pane" && $3 == 1' "$STATE" | wc -l; }
pane_lines() { grep -c '^pane' "$STATE"; }
last_pane() { awk '$1 == "pane" { n = $2 } END { print n }' "$STATE"; }
# Wine's console ends lines with CR LF.
probe() { wine64 "$PROBE" "$@" | tr -d '\r'; return "${PIPESTATUS[0]}"; }
wait_for() { for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.1; done; return 1; }
now_ms() { date +%s%3N; }
# A stored value of the settings file ("Row", "Col"), read back through its cipher.
stored() { wine64 "$SETTINGS_TEXT" "$(winepath -w "$WORK/settings.txt" 2>/dev/null)" 2>/dev/null | tr -d '\r' |
  awk -v key="#$1" 'previous == key { print; exit } { previous = $0 }'; }
# What the layout picker's pairing should show: for each open pane (index i), the name of the
# second instance's channel i mod 3.
expected_cells() {
  awk '$1 == "channel" && $3 == 1 && $4 == 0 { print $2 }' "$WORK/pane_channels.txt" | while read -r i; do
    sed -n "$(( i % 3 + 1 ))p" "$WORK/channel_names.txt"
  done
}
source "$(dirname "${BASH_SOURCE[0]}")/../support/e2e_settle.sh"

# The faces the native windows ask for are Windows fonts: in this prefix they are Debian's CJK
# font, so the screenshots show the Chinese texts.
{
  printf '\xff\xfe'
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n"Microsoft YaHei"="WenQuanYi Micro Hei"\r\n"\xe9\xbb\x91\xe9\x9b\x85"="WenQuanYi Micro Hei"\r\n' |
    iconv -f UTF-8 -t UTF-16LE
} > "$WORK/fonts.reg"
wine64 regedit /S "$(winepath -w "$WORK/fonts.reg" 2>/dev/null)" >/dev/null 2>&1

(cd "$WORK" && wine64 "$HOSTEXE" --write-settings >/dev/null 2>&1)
(cd "$WORK" && exec wine64 "$HOSTEXE" >/dev/null 2>&1) &
pid=$!
if ! wine64 "$WINTOOL" wait Corvo 90; then echo "e2e: no window titled Corvo"; kill $pid; exit 1; fi
wait_for '[ "$(grep -c "^pane" "$STATE" 2>/dev/null)" = 3 ]' 600
settle
MAIN="$(awk '$1 == "main" { print $2 }' "$STATE")"
wine64 "$COMMAND" "$MAIN" 300
settle
read -r ml mt _ _ < <(awk '$1 == "mainrect" { print $2, $3, $4, $5 }' "$STATE")
# Pane 0's area on the screen (the frame reports it in the main window's client coordinates).
al=$(( ml + $(field 0 10) )); at=$(( mt + $(field 0 11) )); ar=$(( ml + $(field 0 12) )); ab=$(( mt + $(field 0 13) ))
probe move $(( (al + ar) / 2 )) $(( (at + ab) / 2 ))
wait_for 'probe visible FloatToolBarClass' 600
read -r l t r b layered alpha visible < <(probe toolbar || echo 0 0 0 0 0 0 0)
check "the tool bar over the pane under the cursor ($l,$t)-($r,$b) in ($al,$at)-($ar,$ab)" \
  "[ \"$visible\" = 1 ] && [ $((r - l)) = 350 ] && [ $r -le $ar ] && [ $r -ge $((ar - 30)) ] && [ $t -ge $at ] && [ $b -le $ab ]"
check "70 % opaque while the cursor is outside it (layered $layered, alpha $alpha)" \
  "[ \"$layered\" = 1 ] && [ \"$alpha\" = 178 ]"
shot "$SHOTS/panes_toolbar.png"

read -r bx by < <(probe button 304 || echo 0 0)
probe move "$bx" "$by"
# The tooltip shows after 800 ms of rest and is gone at 6 s: watched from one probe process.
read -r _ opaqueAt _ tooltipAt < <(probe watch 10000 || echo opaque -1 tooltip -1)
check "opaque with the cursor on it (after $opaqueAt ms)" "[ \"$opaqueAt\" -ge 0 ]"
check "the button's tooltip after the rest (after $tooltipAt ms)" "[ \"$tooltipAt\" -ge 0 ]"
sleep 0.6
shot "$SHOTS/panes_toolbar_tooltip.png"

before=$(pane_lines)
probe click 301
# The request waits about 2 s for a reply that does not come; the picker closes itself at 8 s.
read -r count marked < <(probe radios-after SelectProxiesClass 2500 || echo -1 -1)
check "301 opens the channel picker" "[ \"$count\" -ge 0 ]"
check "no second instance: no channels ($count $marked)" "[ \"$count\" = 0 ]"
settle
check "301 reaches no pane command ($(pane_lines) panes, $before before)" "[ \"$(pane_lines)\" = \"$before\" ]"
# Away from every pop-up: a hovered picker stays.
probe move 5 5
layout_asked=$(now_ms)
touch "$WORK/open_layout_picker"
wait_for 'probe visible MultiBrowserSetting' 600
check "the host opened the layout picker" "probe visible MultiBrowserSetting"
# The layout picker's request waits about 2 s for a reply that does not come: its cells read
# 无可用通道 once it gave up.
wait_for '[ -n "$(probe cells MultiBrowserSetting)" ] && [ -z "$(probe cells MultiBrowserSetting | grep -vx 无可用通道)" ]' 300
cells="$(probe cells MultiBrowserSetting)"
none=0
[ -n "$cells" ] && [ -z "$(printf '%s\n' "$cells" | grep -vx '无可用通道')" ] && none=1
check "no second instance: the layout picker's channel cells read 无可用通道 ($(printf '%s' "$cells" | tr '\n' '|'))" \
  "[ $none = 1 ]"
wait_for '! probe visible SelectProxiesClass' 600
check "the channel picker closes by itself by 8 s" "! probe visible SelectProxiesClass"

# A window marked as the "-child" instance's that never answers keeps the next request waiting;
# meanwhile a third process sends replies of its own, from its own window and from none.
probe silent-child 15 &
silent=$!
wait_for 'probe child' 600
# Straight to the file: a pipe would hold "ready" back until the end.
wine64 "$PROBE" forge SelectProxiesClass 6 > "$WORK/forged.txt" &
forger=$!
wait_for 'grep -q ready "$WORK/forged.txt"' 600
probe click 301
wait_for 'probe visible SelectProxiesClass' 600
wait $forger
sent=$(tr -d '\r' < "$WORK/forged.txt" | grep -x '[0-9]*' | tail -n 1)
read -r count _ < <(probe radios SelectProxiesClass || echo -1 -1)
check "a third process's replies are ignored (${sent:-0} sent while the picker was open, $count buttons)" \
  "[ \"${sent:-0}\" -gt 0 ] && [ \"$count\" = 0 ]"
probe close SelectProxiesClass
wait_for '! probe visible SelectProxiesClass' 600
probe close-child
wait $silent

# The layout picker, never hovered, closes by itself at 15 s.
while probe visible MultiBrowserSetting && [ $(( $(now_ms) - layout_asked )) -lt 120000 ]; do sleep 0.2; done
gone=$(( $(now_ms) - layout_asked ))
# The fade's second half runs faster (each poll past half alpha moves the start 100 ms back), so
# a picker polled every 25 ms is gone about 14.6 s after it opened, and no earlier than the
# fade's half way, 14.5 s. The picker counts with GetTickCount, which Wine advances in steps, so
# its opening can be stamped a little behind this script's clock: 200 ms of slack.
check "the layout picker closes by itself at 15 s (gone $gone ms after it was asked for)" \
  "! probe visible MultiBrowserSetting && [ $gone -ge 14300 ]"

# The second instance, from its own folder.
mkdir -p "$WORK/child/Fonts"
cp "$HOST" "$HERE/proxy.dll" "$WORK/child/"
cp "$WORK/Fonts/"* "$WORK/child/Fonts/"
CHILDEXE="$WORK/child/$(basename "$HOST")"
(cd "$WORK/child" && wine64 "$CHILDEXE" --write-settings >/dev/null 2>&1)
(cd "$WORK/child" && exec wine64 "$CHILDEXE" -child >/dev/null 2>&1) &
child=$!
wait_for 'probe child' 1200
check "the \"-child\" instance marked its window and takes messages" "probe child"
probe move "$bx" "$by"
probe click 301
# Picked as soon as listed: the picker closes by itself 8 s after it opened.
read -r count marked < <(probe radios-until SelectProxiesClass 3 7000 2 || echo 0 -1)
check "the channel picker lists the second instance's channels ($count, marked $marked)" "[ \"$count\" = 3 ]"
# Their names: the labels without the place in brackets.
probe labels SelectProxiesClass | sed 's/ ([^()]*)$//' > "$WORK/channel_names.txt"
sleep 0.3
shot "$SHOTS/panes_channel_picker.png"
probe close SelectProxiesClass
wait_for '! probe visible SelectProxiesClass' 600
probe click 301
read -r count marked < <(probe radios-until SelectProxiesClass 3 7000 || echo 0 -1)
check "opened anew, the pick is marked again ($count channels, marked $marked)" "[ \"$marked\" = 2 ]"
probe close SelectProxiesClass
wait_for '! probe visible SelectProxiesClass' 600

# Read before the picker opens: a never hovered picker closes by itself at 15 s, and on a loaded
# machine each Wine program started meanwhile takes seconds of that.
rows_before=$(stored Row)
touch "$WORK/open_layout_picker"
wait_for 'probe visible MultiBrowserSetting' 600
# Pointed at, the picker stays: the steps below take longer on a loaded machine than the 15 s
# a picker nobody points at is left, and a picker gone by itself would take no pick.
read -r pl pt pr pb < <(probe rect MultiBrowserSetting || echo 0 0 0 0)
probe move $(( pl + 10 )) $(( pb - 10 ))
wait_for '[ -n "$(probe cells MultiBrowserSetting)" ] && ! probe cells MultiBrowserSetting | grep -qx 无可用通道' 300
cells="$(probe cells MultiBrowserSetting)"
expected="$(expected_cells)"
check "the layout picker pairs the open panes with the second instance's channels ($(printf '%s' "$cells" | tr '\n' '|'); expected $(printf '%s' "$expected" | tr '\n' '|'))" \
  "[ -n \"\$expected\" ] && [ \"\$cells\" = \"\$expected\" ]"
sleep 0.6
shot "$SHOTS/panes_layout_picker.png"
probe pick MultiBrowserSetting 15  # "3X4"
check "a pick alone stores nothing (Row $(stored Row), $rows_before before)" "[ \"\$(stored Row)\" = \"$rows_before\" ]"
probe leave "$MAIN"
wait_for '[ "$(stored Row)" = 3 ] && [ "$(stored Col)" = 4 ]' 300
check "leaving the picker stores the layout picked (Row $(stored Row), Col $(stored Col))" \
  "[ \"\$(stored Row)\" = 3 ] && [ \"\$(stored Col)\" = 4 ]"
probe close MultiBrowserSetting
wait_for '! probe visible MultiBrowserSetting' 600

probe click 304
await '[ "$(last_pane)" -ge "$before" ] && [ "$(field "$(last_pane)" 3)" = 1 ]'
copy=$(last_pane)
check "304 enlarges the pane (an enlarged copy, pane $copy open $(field "$copy" 3))" \
  "[ \"$copy\" -ge \"$before\" ] && [ \"$(field "$copy" 3)\" = 1 ]"
probe click 304
settle
open=$(open_panes)
probe click 305
await '[ "$(open_panes)" -lt "$open" ]'
check "305 closes it ($(open_panes) open, $open before)" "[ \"$(open_panes)\" -lt \"$open\" ]"

probe close-child
for _ in $(seq 600); do kill -0 $child 2>/dev/null || break; sleep 0.1; done
kill -0 $child 2>/dev/null && kill $child
wine64 "$WINTOOL" close Corvo
for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "e2e: FAIL still running 60 s after WM_CLOSE"; kill -KILL $pid; status=1; fi
exit $status
