# Sourced by the update scripts. updater_marks <picture>: how many pixels of the updater's
# mark colour (dark blue, #0000A0) the picture holds; 0 when it cannot be read.
updater_marks() {
  convert "$1" -fuzz 12% -fill black +opaque '#0000A0' -fill white -opaque '#0000A0' \
    -format '%[fx:int(mean*w*h)]' info: 2>/dev/null || echo 0
}
# best_marks <picture> <kept> <tries> <test>: photographs the screen into <picture> up to <tries>
# times, 0.2 s apart, until <test> (evaluated) holds, copies the one with the most marks to
# <kept> and prints that count.
best_marks() {
  local best=0 n
  for _ in $(seq "$3"); do
    import -window root "$1" 2>/dev/null || xwd -root -silent | convert xwd:- "$1"
    n=$(updater_marks "$1")
    if [ "$n" -gt "$best" ]; then best=$n; cp "$1" "$2"; fi
    eval "$4" && break
    sleep 0.2
  done
  echo "$best"
}
