#!/usr/bin/env bash
# Draws the pictures of the exchange, fault and order pages with ImageMagick. The pictures are kept in
# the tree; run this again after changing a colour or a size here.
set -euo pipefail
cd "$(dirname "$0")/../resource"
dir=ServicePage/right/Account
mkdir -p "$dir"

blue='#1F6FB2'
blue_hot='#2A80C6'
blue_dark='#185C94'

# The page's card and the band above it.
convert -size 40x40 xc:none -fill white -stroke '#D5DDE5' -draw 'roundrectangle 0.5,0.5 39.5,39.5 8,8' \
  PNG32:"$dir/card.png"
convert -size 8x44 gradient:'#2F8FD8'-'#1F6FB2' PNG32:"$dir/band.png"

# Buttons of the forms.
for state in normal:"$blue" hot:"$blue_hot" pushed:"$blue_dark" disabled:'#B8C6D4'; do
  name=${state%%:*}; colour=${state#*:}
  convert -size 40x36 xc:none -fill "$colour" -draw 'roundrectangle 0,0 39,35 6,6' PNG32:"$dir/button_$name.png"
done
# A light button (back, refresh).
convert -size 40x32 xc:none -fill '#EEF2F6' -stroke '#C9D3DD' -draw 'roundrectangle 0.5,0.5 39.5,31.5 5,5' \
  PNG32:"$dir/light_normal.png"
convert -size 40x32 xc:none -fill '#E2EAF2' -stroke '#8FB5DA' -draw 'roundrectangle 0.5,0.5 39.5,31.5 5,5' \
  PNG32:"$dir/light_hot.png"

# The two view options of the fault page: a grey tab and a blue tab.
convert -size 40x34 xc:none -fill '#E4E9EE' -draw 'roundrectangle 0,0 39,40 6,6' PNG32:"$dir/tab_normal.png"
convert -size 40x34 xc:none -fill "$blue" -draw 'roundrectangle 0,0 39,40 6,6' PNG32:"$dir/tab_selected.png"

# List rows: white with a thin line at the bottom; the header row light blue.
convert -size 8x53 xc:white -fill '#E3E8EE' -draw 'rectangle 0,52 7,52' PNG32:"$dir/row.png"
convert -size 8x34 xc:'#EAF2FA' -fill '#C9D9EA' -draw 'rectangle 0,33 7,33' PNG32:"$dir/row_head.png"

# The state button of an order: blue when it can be paid, a grey pill otherwise.
convert -size 40x28 xc:none -fill '#F08A24' -draw 'roundrectangle 0,0 39,27 13,13' PNG32:"$dir/state_pay.png"
convert -size 40x28 xc:none -fill '#F5A54A' -draw 'roundrectangle 0,0 39,27 13,13' PNG32:"$dir/state_pay_hot.png"
convert -size 40x28 xc:none -fill '#EEF1F4' -stroke '#D3DAE1' -draw 'roundrectangle 0.5,0.5 39.5,27.5 13,13' \
  PNG32:"$dir/state_done.png"

# The coin of the exchange page.
convert -size 56x56 xc:none -fill '#F3B233' -stroke '#D08E12' -strokewidth 3 -draw 'circle 28,28 28,4' \
  -fill '#FFD66B' -stroke none -draw 'circle 28,28 28,12' -fill '#D08E12' -draw 'roundrectangle 24,18 32,38 2,2' \
  PNG32:"$dir/coin.png"
