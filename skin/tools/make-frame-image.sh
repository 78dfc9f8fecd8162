#!/usr/bin/env bash
# Draws the layered frame around the main window with ImageMagick: a 10-pixel shadow that fades
# outward, then a 3-pixel border in the caption's blue, see-through inside. The frame lies 10 pixels
# beyond the window on every side ("LayeredFrame" in OstrelPlayUI.xml), so its size is the window's
# plus 20; run this again after changing the window's size there.
set -euo pipefail
cd "$(dirname "$0")/../resource"
mkdir -p frame
width=1306 height=783
draw=()
for i in $(seq 0 9); do
  alpha=$(( (i + 1) * 8 ))
  draw+=(-stroke "rgba(0,0,0,$(awk "BEGIN { print $alpha / 255 }"))"
    -draw "rectangle $i,$i $((width - 1 - i)),$((height - 1 - i))")
done
for i in 10 11 12; do
  draw+=(-stroke "rgba(31,111,178,$(awk 'BEGIN { print 216 / 255 }'))"
    -draw "rectangle $i,$i $((width - 1 - i)),$((height - 1 - i))")
done
convert -size ${width}x${height} xc:none +antialias -fill none -strokewidth 1 "${draw[@]}" \
  PNG32:frame/layered_frame.png
