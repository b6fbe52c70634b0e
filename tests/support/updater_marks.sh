# Sourced by the update scripts. updater_marks <picture>: how many pixels of the updater's
# mark colour (dark blue, #0000A0) the picture holds; 0 when it cannot be read.
updater_marks() {
  convert "$1" -fuzz 12% -fill black +opaque '#0000A0' -fill white -opaque '#0000A0' \
    -format '%[fx:int(mean*w*h)]' info: 2>/dev/null || echo 0
}
