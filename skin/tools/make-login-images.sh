#!/usr/bin/env bash
# Draws the pictures of the login page and its popups with ImageMagick. The pictures are kept in the
# tree; run this again after changing a colour or a size here.
set -euo pipefail
cd "$(dirname "$0")/../resource"
mkdir -p LoginPage Login_Gif UserBindMobile Popup

blue='#1F6FB2'
blue_hot='#2A80C6'
blue_dark='#185C94'

# The brand side of the login page: a blue gradient with soft rings.
convert -size 560x600 gradient:'#2F8FD8'-'#174F86' \
  \( -size 560x600 xc:none -fill none -stroke '#FFFFFF22' -strokewidth 40 \
     -draw 'circle 470,520 470,300' -strokewidth 24 -draw 'circle 80,90 80,10' \
     -stroke '#FFFFFF14' -strokewidth 2 -draw 'circle 300,300 300,80' \) -composite \
  PNG32:LoginPage/brand_bg.png
# A device outline on the brand side.
convert -size 150x250 xc:none -fill '#FFFFFF26' -stroke '#FFFFFFB0' -strokewidth 4 \
  -draw 'roundrectangle 4,4 145,245 18,18' -fill '#FFFFFF40' -stroke none \
  -draw 'roundrectangle 16,24 133,210 6,6' -fill '#FFFFFFB0' -draw 'circle 75,228 75,220' \
  -fill '#FFFFFF' -draw 'polygon 60,95 60,140 98,117' PNG32:LoginPage/device.png

# Edits: a rounded box with its state's border (stretched with a corner of 6).
for state in normal:'#C9D3DD' hot:'#8FB5DA' focused:"$blue"; do
  name=${state%%:*}; colour=${state#*:}
  convert -size 40x38 xc:none -fill white -stroke "$colour" -strokewidth 1 \
    -draw 'roundrectangle 0.5,0.5 39.5,37.5 5,5' PNG32:LoginPage/edit_$name.png
done

# The login button.
for state in normal:"$blue" hot:"$blue_hot" pushed:"$blue_dark" disabled:'#9DB8D0'; do
  name=${state%%:*}; colour=${state#*:}
  convert -size 40x42 xc:none -fill "$colour" -draw 'roundrectangle 0,0 39,41 6,6' \
    PNG32:LoginPage/button_$name.png
done

# Check boxes of the two options (16 x 16, drawn at the left of the option).
convert -size 16x16 xc:none -fill white -stroke '#9AA8B6' -draw 'roundrectangle 0.5,0.5 15.5,15.5 3,3' \
  PNG32:LoginPage/check_normal.png
convert -size 16x16 xc:none -fill "$blue" -stroke "$blue" -draw 'roundrectangle 0.5,0.5 15.5,15.5 3,3' \
  -fill none -stroke white -strokewidth 2 -draw 'polyline 4,8 7,11 12,5' PNG32:LoginPage/check_selected.png

# Icons inside the edits.
convert -size 18x18 xc:none -fill '#8A9AAA' -draw 'circle 9,6 9,2' -draw 'ellipse 9,17 7,6 180,360' \
  PNG32:LoginPage/icon_user.png
convert -size 18x18 xc:none -fill none -stroke '#8A9AAA' -strokewidth 2 -draw 'arc 4,1 14,13 180,360' \
  -stroke none -fill '#8A9AAA' -draw 'roundrectangle 2,7 15,17 2,2' -fill white -draw 'rectangle 8,10 9,14' \
  PNG32:LoginPage/icon_lock.png
# The update mark beside the version.
convert -size 14x14 xc:none -fill '#E5533D' -draw 'circle 7,7 7,1' PNG32:LoginPage/update_icon.png

# The wait animation: twelve frames of a ring of dots, the bright dot one step further each frame.
for frame in $(seq 1 12); do
  args=()
  for dot in $(seq 0 11); do
    age=$(( (frame - 1 - dot + 12) % 12 ))
    alpha=$(( 255 - age * 18 ))
    [ $alpha -lt 40 ] && alpha=40
    angle=$(echo "$dot * 30 - 90" | bc -l)
    x=$(echo "40 + 28 * c($angle * 3.14159265 / 180)" | bc -l)
    y=$(echo "40 + 28 * s($angle * 3.14159265 / 180)" | bc -l)
    r=$(echo "if ($age < 3) 6 - $age else 4" | bc)
    colour=$(printf '#1F6FB2%02X' $alpha)
    args+=(-fill "$colour" -draw "circle $x,$y $(echo "$x + $r" | bc -l),$y")
  done
  convert -size 80x80 xc:none "${args[@]}" PNG32:"Login_Gif/$(printf '%02d' "$frame").png"
done

# Popup cards and their buttons.
convert -size 40x40 xc:none -fill white -stroke '#C9D3DD' -draw 'roundrectangle 0.5,0.5 39.5,39.5 8,8' \
  PNG32:Popup/card.png
convert -size 40x34 xc:none -fill '#EEF2F6' -stroke '#C9D3DD' -draw 'roundrectangle 0.5,0.5 39.5,33.5 5,5' \
  PNG32:Popup/button_light.png
convert -size 40x34 xc:none -fill '#E2EAF2' -stroke '#8FB5DA' -draw 'roundrectangle 0.5,0.5 39.5,33.5 5,5' \
  PNG32:Popup/button_light_hot.png
convert -size 24x24 xc:none -stroke '#8A9AAA' -strokewidth 2 -draw 'line 7,7 17,17' -draw 'line 17,7 7,17' \
  PNG32:Popup/close.png
convert -size 24x24 xc:none -fill '#E5EBF1' -draw 'circle 12,12 12,1' -stroke '#5A6A7A' -strokewidth 2 \
  -draw 'line 7,7 17,17' -draw 'line 17,7 7,17' PNG32:Popup/close_hot.png
# The phone on the binding popup.
convert -size 48x48 xc:none -fill "$blue" -draw 'roundrectangle 12,2 36,46 5,5' -fill white \
  -draw 'rectangle 15,8 33,36' -draw 'circle 24,41 24,39' PNG32:UserBindMobile/phone.png
