#!/usr/bin/env bash
# Draws the pictures of the player view and the queue view with ImageMagick. The pictures are kept in
# the tree; run this again after changing a colour or a size here.
set -euo pipefail
cd "$(dirname "$0")/../resource"
mkdir -p ShowPlayer WaitingPage

# Behind the advertisement browser: a dark blue gradient.
convert -size 1280x720 gradient:'#23364A'-'#0E1722' PNG32:ShowPlayer/ad_bg.png

# The queue card (stretched with a corner of 8) and the progress bar's two images.
convert -size 60x60 xc:none -fill white -stroke '#D5DDE6' -strokewidth 1 \
  -draw 'roundrectangle 0.5,0.5 59.5,59.5 8,8' PNG32:WaitingPage/card.png
convert -size 360x14 xc:none -fill '#E3E9EF' -draw 'roundrectangle 0,0 359,13 7,7' PNG32:WaitingPage/progress_bg.png
convert -size 360x14 xc:none -fill '#1F6FB2' -draw 'roundrectangle 0,0 359,13 7,7' PNG32:WaitingPage/progress_fore.png

# The queue animation: an hourglass whose sand runs down in eight frames, then turns over.
frames=()
for step in $(seq 0 7); do
  top=$(( 20 + step * 3 ))   # the upper sand's surface sinks
  low=$(( 76 - step * 3 ))   # the lower heap grows
  file=$(mktemp --suffix=.png)
  convert -size 96x96 xc:white -fill none -stroke '#1F6FB2' -strokewidth 4 \
    -draw 'line 24,10 72,10' -draw 'line 24,86 72,86' \
    -draw 'polyline 28,12 28,22 46,48 28,74 28,84' -draw 'polyline 68,12 68,22 50,48 68,74 68,84' \
    -stroke none -fill '#F2B33D' \
    -draw "polygon $(( 30 + step * 2 )),$top $(( 66 - step * 2 )),$top 48,46" \
    -draw "polygon 32,82 64,82 48,$low" -draw 'rectangle 47,46 49,82' \
    PNG32:"$file"
  frames+=("$file")
done
convert -delay 15 -loop 0 -dispose background "${frames[@]}" WaitingPage/waiting.gif
rm -f "${frames[@]}"
