#!/usr/bin/env bash
# Draws the pictures of the notice window with ImageMagick. The pictures are kept in the tree; run this
# again after changing a colour or a size here.
set -euo pipefail
cd "$(dirname "$0")/../resource"
mkdir -p ShowNotice

blue='#1F6FB2'

# Read state of a list row: an envelope, open and grey when read, closed with a red dot when not.
convert -size 24x24 xc:none -fill "$blue" -draw 'roundrectangle 2,6 21,19 2,2' \
  -stroke white -strokewidth 1.5 -fill none -draw 'polyline 3,7 11.5,13 20,7' \
  -stroke none -fill '#E5484D' -draw 'circle 19,6 19,2' PNG32:ShowNotice/icon_notread.png
convert -size 24x24 xc:none -fill '#B8C4D0' -draw 'roundrectangle 2,9 21,21 2,2' \
  -fill '#D5DDE5' -draw 'polygon 2,10 11.5,3 21,10 11.5,16' PNG32:ShowNotice/icon_read.png
# The bell in the card's header.
convert -size 28x28 xc:none -fill "$blue" -draw 'ellipse 14,14 8,9 180,360' -draw 'rectangle 6,14 22,20' \
  -draw 'roundrectangle 3,19 25,22 1,1' -draw 'circle 14,24 14,22' PNG32:ShowNotice/bell.png
