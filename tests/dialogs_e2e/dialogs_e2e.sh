#!/usr/bin/env bash
# The dialogs end to end under Wine: the program's real window draws, one after the other, the
# feedback form, the import form, the confirm box with a short and with a 2,800-pixel question,
# and the About box (a screenshot of each); Alt+Y and Alt+C typed on the keyboard answer the
# confirm box and close the feedback form, and native windows are off while a modal is open.
# Last, the 1,150-pixel import form in a window of the default size (1066 by 666) lies whole
# inside it (screenshot widgets_import_default_size.png).
set -u
HOST="$1"; DRIVER="$2"; WINTOOL="$3"; SHOTS="$4"
[ -n "${DISPLAY:-}" ] || { echo "e2e: no DISPLAY (run through scripts/test.sh)"; exit 1; }
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
HERE="$(dirname "$HOST")"
WORK="$HERE/dialogs_e2e_run"
rm -rf "$WORK" && mkdir -p "$WORK/Fonts" "$SHOTS"
cp "$HOST" "$HERE/proxy.dll" "$WORK/"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WORK/Fonts/"
HOSTEXE="$WORK/$(basename "$HOST")"
STATE="$WORK/dialogs_state.txt"
status=0
check() { if eval "$2"; then echo "e2e: ok   $1"; else echo "e2e: FAIL $1"; status=1; fi; }
shot() { import -window root "$1" 2>/dev/null || xwd -root -silent | convert xwd:- "$1"; }
value() { awk -v k="$1" '{ for (i = 1; i < NF; ++i) if ($i == k) print $(i + 1) }' "$STATE" 2>/dev/null; }
rect() { awk '{ for (i = 1; i < NF; ++i) if ($i == "rect") print $(i + 1), $(i + 2), $(i + 3), $(i + 4) }' "$STATE"; }
client() { awk '{ for (i = 1; i < NF; ++i) if ($i == "client") print $(i + 1), $(i + 2), $(i + 3), $(i + 4) }' "$STATE"; }
# Shows a phase and waits until it has been drawn for a while (at most 120 s).
show() {
  echo "$1" > "$WORK/dialogs_phase.txt"
  for _ in $(seq 1200); do
    [ "$(value phase)" = "$1" ] && [ "$(value frames)" -ge 20 ] 2>/dev/null && break
    sleep 0.1
  done
  sleep 0.5
}
# Waits until the answer is $1 (at most 60 s).
answer_is() {
  for _ in $(seq 600); do [ "$(value answer)" = "$1" ] && return 0; sleep 0.1; done
  return 1
}
# Waits until the native windows are on ($1 = 1) or off (0) (at most 60 s).
hosts_are() {
  for _ in $(seq 600); do [ "$(value hosts)" = "$1" ] && return 0; sleep 0.1; done
  return 1
}
# Colours inside the dialog's rectangle of a screenshot: a drawn dialog has text and frames.
colours() {
  read -r l t r b < <(rect)
  convert "$1" -crop "$((r - l))x$((b - t))+$l+$t" +repage -format '%k' info: 2>/dev/null || echo 0
}

(cd "$WORK" && exec wine64 "$HOSTEXE" >/dev/null 2>&1) &
pid=$!
if ! wine64 "$WINTOOL" wait Corvo 90; then echo "e2e: no window titled Corvo"; kill -KILL $pid; exit 1; fi
for _ in $(seq 1200); do [ "$(value frames)" -ge 20 ] 2>/dev/null && break; sleep 0.1; done

show feedback
check "feedback form open, native windows off ($(cat "$STATE"))" "[ \"$(value hosts)\" = 0 ]"
shot "$SHOTS/widgets_feedback.png"
check "feedback form drawn ($(colours "$SHOTS/widgets_feedback.png") colours)" "[ $(colours "$SHOTS/widgets_feedback.png") -gt 8 ]"
wine64 "$DRIVER" alt c
check "Alt+C closed the feedback form through its title row" "answer_is -2"
check "native windows on again once it closed" "hosts_are 1"

show import
check "import form open, native windows off" "[ \"$(value hosts)\" = 0 ]"
shot "$SHOTS/widgets_import.png"
check "import form drawn ($(colours "$SHOTS/widgets_import.png") colours)" "[ $(colours "$SHOTS/widgets_import.png") -gt 8 ]"

show confirm_short
shot "$WORK/confirm_short.png"
read -r l t r b < <(rect)
short_width=$((r - l))
check "short question: a box narrower than 700 pixels ($short_width)" "[ $short_width -gt 100 ] && [ $short_width -lt 700 ]"
wine64 "$DRIVER" alt y
check "Alt+Y answered the confirm box with 1" "answer_is 1"

show confirm_long
shot "$WORK/confirm_long.png"
read -r l t r b < <(rect)
check "2,800-pixel question: a box 700 pixels wide ($((r - l)))" "[ $((r - l)) -ge 700 ] && [ $((r - l)) -le 720 ]"
check "2,800-pixel question: wrapped in a taller box ($((b - t)))" "[ $((b - t)) -gt 200 ]"
wine64 "$DRIVER" alt c
check "Alt+C answered the confirm box with -2" "answer_is -2"
convert "$WORK/confirm_short.png" "$WORK/confirm_long.png" -append "$SHOTS/widgets_confirm.png"

show about
shot "$SHOTS/widgets_about.png"
check "About box drawn ($(colours "$SHOTS/widgets_about.png") colours)" "[ $(colours "$SHOTS/widgets_about.png") -gt 8 ]"

show import_default_size
shot "$SHOTS/widgets_import_default_size.png"
read -r l t r b < <(rect)
read -r cl ct cr cb < <(client)
check "default size: the import form ($l $t $r $b) lies inside the window ($cl $ct $cr $cb)" \
  "[ $((cr - cl)) = 1066 ] && [ $l -ge $cl ] && [ $t -ge $ct ] && [ $r -le $cr ] && [ $b -le $cb ] && [ $r -gt $l ]"

show none
wine64 "$WINTOOL" close Corvo >/dev/null 2>&1
for _ in $(seq 1200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
# A Wine program takes SIGTERM as the end of one of its threads only: the others would keep it,
# and this script, running.
if kill -0 $pid 2>/dev/null; then echo "e2e: FAIL still running 120 s after WM_CLOSE"; kill -KILL $pid; status=1; fi
wait $pid 2>/dev/null
exit $status
