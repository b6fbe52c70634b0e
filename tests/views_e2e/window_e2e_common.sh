# Sourced by the end-to-end scripts that drive a program's window under Wine. Expects DRIVER
# and STATE (the host's state file, "name value..." lines) to be set by the time the functions
# run; sets status.
[ -n "${DISPLAY:-}" ] || { echo "e2e: no DISPLAY (run through scripts/test.sh)"; exit 1; }
case ":$PATH:" in *:/usr/lib/wine:*) ;; *) export PATH="/usr/lib/wine:$PATH" ;; esac
status=0
check() { if eval "$2"; then echo "e2e: ok   $1"; else echo "e2e: FAIL $1"; status=1; fi; }
shot() { import -window root "$1" 2>/dev/null || xwd -root -silent | convert xwd:- "$1"; }
value() { awk -v k="$1" '$1 == k { $1 = ""; sub(/^ /, ""); print; exit }' "$STATE" 2>/dev/null; }
point() { awk -v k="$1" '$1 == k { print $2, $3; exit }' "$STATE" 2>/dev/null; }
wait_for() { for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.1; done; return 1; }
drive() { wine64 "$DRIVER" "$@" </dev/null; }
