#!/usr/bin/env bash
# The program's start-up end to end under Wine, with the frame users get (dock layer and torn-off
# windows): a settings file of three channels, the engine test double as proxy.dll, the
# borderless window with Chinese text drawn from the atlas (screenshots with and without the
# ideographs' glyphs), the frame
# pacing, the private messages 3143, 3144 and 3145, a log-off, and the ordered shutdown on
# WM_CLOSE. Then a start whose Direct3D device cannot be made, and a start whose selected node
# the library refuses: the channel's start tells it in the loaded language, not as a bare ": ".
set -u
HOST="$1"; DRIVER="$2"; WINTOOL="$3"; SHOTS="$4"
[ -n "${DISPLAY:-}" ] || { echo "e2e: no DISPLAY (run through scripts/test.sh)"; exit 1; }
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
HERE="$(dirname "$HOST")"
WORK="$HERE/e2e_run"
rm -rf "$WORK" && mkdir -p "$WORK/Fonts" "$SHOTS"
cp "$HOST" "$HERE/proxy.dll" "$WORK/"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$WORK/Fonts/"
HOSTEXE="$WORK/$(basename "$HOST")"
status=0
check() { if eval "$2"; then echo "e2e: ok   $1"; else echo "e2e: FAIL $1"; status=1; fi; }

(cd "$WORK" && wine64 "$HOSTEXE" --write-settings >/dev/null 2>&1)
check "settings file of three channels written" "[ -s '$WORK/settings.txt' ]"

(cd "$WORK" && exec wine64 "$HOSTEXE" >/dev/null 2>&1) &
pid=$!
if ! wine64 "$WINTOOL" wait Corvo 90; then echo "e2e: no window titled Corvo"; kill $pid; exit 1; fi
# Chinese text is drawn from the atlas: once the full atlas is in, the window drawn while the
# ideographs have no glyph (blanks of the same width) differs from the window drawn with them,
# and is the same again once they are back, so what differed is the Chinese text's ink.
STATEFILE="$WORK/cjk_state.txt"
cjk() { awk -v k="$1" '$1 == k { print $2 }' "$STATEFILE" 2>/dev/null; }
take() { import -window root "$1" 2>/dev/null || xwd -root -silent | convert xwd:- "$1"; }
pixels() { compare -metric AE "$1" "$2" null: 2>&1 | python3 -c 'import sys; print(int(float(sys.stdin.read().split()[0])))'; }
# Waits until the state shows $1 = $2 and the program has drawn two frames since it changed (a
# loaded machine draws late: a screenshot taken at a fixed pause may show the frame before).
cjk_shown() {
  for _ in $(seq 300); do
    [ "$(cjk "$1")" = "$2" ] && [ "$(cjk drawn)" -ge 2 ] 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
for _ in $(seq 120); do [ "$(cjk full)" = 1 ] && break; sleep 0.5; done
check "full font atlas installed" "[ '$(cjk full)' = 1 ]"
cjk_shown full 1
shot="$SHOTS/shell_main_window.png"
take "$shot"
touch "$WORK/hide_cjk"; cjk_shown hidden 1
take "$SHOTS/shell_main_window_without_cjk.png"
rm -f "$WORK/hide_cjk"; cjk_shown hidden 0
take "$WORK/again.png"
check "ideograph U+$(cjk probe) of the pane's first label is in the atlas" "[ '$(cjk in_atlas)' = 1 ]"
differ=$(pixels "$shot" "$SHOTS/shell_main_window_without_cjk.png")
again=$(pixels "$shot" "$WORK/again.png")
check "Chinese text drawn ($differ pixels go with the ideographs' glyphs, $again differ once back; $shot)" \
  "[ '$differ' -gt 200 ] && [ '$again' -lt 20 ]"

wine64 "$DRIVER" Corvo "$(winepath -w "$WORK")" "$(winepath -w "$WORK/settings.txt")"
check "driver messages answered" "[ $? = 0 ]"
closed=$(date +%s)
for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then echo "e2e: FAIL still running 60 s after WM_CLOSE"; kill -KILL $pid; exit 1; fi
wait $pid; rc=$?
check "exit code 0 within $(( $(date +%s) - closed )) s of WM_CLOSE" "[ $rc = 0 ]"

python3 - "$WORK" <<'PY' || status=1
import sys, os
work = sys.argv[1]
ok = True
def check(name, cond):
    global ok
    print(("e2e: ok   " if cond else "e2e: FAIL ") + name)
    ok = ok and cond
log = open(os.path.join(work, "host_log.txt"), encoding="utf-8", errors="replace").read().split("\n")
steps = [l[5:] for l in log if l.startswith("step ")]
check("shutdown order " + ", ".join(steps),
      steps == ["session end", "system proxy", "settings", "close window", "engine", "back ends", "direct3d",
                "watchdog"])
calls = [l[5:] for l in log if l.startswith("call ")]
check("engine started (GoInit) and released (GoRelease last)", "GoInit" in calls and calls and calls[-1] == "GoRelease")
data = open(os.path.join(work, "copydata.bin"), "rb").read()
records = data.split(b"\x08")
check("3143 reply ends every record with 0x08", data.endswith(b"\x08") and records[-1] == b"")
fields = [r.split(b"\x07") for r in records[:-1]]
names = sorted(f[0].decode() for f in fields)
check("3143 reply: three channels of four fields " + repr(data[:80]),
      len(fields) == 3 and all(len(f) == 4 for f in fields) and
      names == ["127.0.0.1:2080", "127.0.0.1:2081", "127.0.0.1:2082"])
times = dict(l.split() for l in open(os.path.join(work, "driver_times.txt")).read().split("\n") if l)
times = {k: int(v) for k, v in times.items()}
frames = [int(l[6:]) for l in log if l.startswith("frame ")]
def gaps(a, b):
    f = [t for t in frames if a + 300 <= t <= b - 100]
    d = sorted(y - x for x, y in zip(f, f[1:]))
    return d[len(d) // 2] if d else None
visible, hidden = gaps(times["visible"], times["hidden"]), gaps(times["hidden"], times["restored"])
print("e2e: frame gap median visible %s ms, hidden %s ms" % (visible, hidden))
check("visible frames paced at 15 ms plus the frame", visible is not None and 15 <= visible < 100)
check("hidden frames paced at 200 ms", hidden is not None and 200 <= hidden < 300)
sys.exit(0 if ok else 1)
PY

# The engine's working copy stays mapped until the process ends, so its deletion at shutdown
# fails (on Windows as under Wine); the next start must replace what was left. Mark the copy
# left behind, then start again.
check "working copy ~proxy.dll left by the run" "[ -f '$WORK/~proxy.dll' ]"
printf 'left by the previous run' >> "$WORK/~proxy.dll"

# A device that cannot be made: a message, no frame, a clean end.
rm -f "$WORK/host_log.txt"
(cd "$WORK" && timeout 30 wine64 "$HOSTEXE" --fail-d3d >/dev/null 2>&1); rc=$?
check "start without Direct3D ends cleanly" "[ $rc = 0 ]"
check "start without Direct3D tells the user" "grep -q '^message Corvo: Direct3D 11' '$WORK/host_log.txt'"
check "start without Direct3D draws no frame" "! grep -q '^frame ' '$WORK/host_log.txt'"
check "start without Direct3D returns 1" "grep -q '^returned 1' '$WORK/host_log.txt'"
check "start without Direct3D released the engine" "grep -q '^call GoRelease' '$WORK/host_log.txt'"
check "the next start replaced the working copy left behind" "cmp -s '$WORK/~proxy.dll' '$WORK/proxy.dll'"
# The channel starts wait for the language the settings name: what they tell is worded in it.
REFUSED="$HERE/e2e_refused"
rm -rf "$REFUSED" && mkdir -p "$REFUSED/Fonts"
cp "$HOST" "$HERE/proxy.dll" "$REFUSED/"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$REFUSED/Fonts/"
(cd "$REFUSED" && wine64 "./$(basename "$HOST")" --write-refused >/dev/null 2>&1)
cp "$REFUSED/settings.txt" "$REFUSED/settings.start" 2>/dev/null
touch "$REFUSED/refuse_node"
(cd "$REFUSED" && exec wine64 "./$(basename "$HOST")" >/dev/null 2>&1) &
pid=$!
if wine64 "$WINTOOL" wait Corvo 90; then
  for _ in $(seq 300); do grep -q 'refused$' "$REFUSED/toasts.txt" 2>/dev/null && break; sleep 0.1; done
  check "settings.txt unchanged by a start whose selected node is refused" \
    "cmp -s '$REFUSED/settings.txt' '$REFUSED/settings.start'"
  wine64 "$WINTOOL" close Corvo
  for _ in $(seq 600); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill -0 $pid 2>/dev/null && kill $pid
  wait $pid 2>/dev/null
  check "a refused selected node is told at the start: $(paste -sd '|' "$REFUSED/toasts.txt" 2>/dev/null)" \
    "grep -qx '不可用: refused' '$REFUSED/toasts.txt'"
else
  check "the start with a refused selected node shows its window" false
  kill $pid
fi
exit $status
