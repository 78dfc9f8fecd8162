#!/usr/bin/env bash
# Draws the pictures of the service panel and the device list with ImageMagick. The pictures are kept
# in the tree; run this again after changing a colour or a size here.
set -euo pipefail
cd "$(dirname "$0")/../resource"
info=ServicePage/right/ServiceInfo
mkdir -p "$info" ServicePage/left ShowNotice

# A pad in a slot (150 x 200): the device body, its screen and a button, on a card whose border and
# shade show the state (nochoose: plain, focused: hot, choosed: selected).
pad() {  # name body screen-top screen-bottom
  local name=$1 body=$2 top=$3 bottom=$4
  for state in nochoose:'#FFFFFF':'#D5DEE7':1 focused:'#F3F8FD':'#8FB5DA':2 choosed:'#E6F0FA':'#1F6FB2':3; do
    IFS=: read -r s card border width <<<"$state"
    convert -size 150x200 xc:none -fill "$card" -stroke "$border" -strokewidth "$width" \
      -draw 'roundrectangle 1.5,1.5 148.5,198.5 10,10' \
      -fill "$body" -stroke none -draw 'roundrectangle 45,22 105,136 9,9' \
      \( -size 50x86 gradient:"$top"-"$bottom" \) -geometry +50+32 -composite \
      -fill '#FFFFFFCC' -draw 'circle 75,129 75,126' \
      -fill '#FFFFFF55' -draw 'polygon 50,32 100,32 50,80' \
      PNG32:"$info/${name}_$s.png"
  done
}
pad service '#3A4B5C' '#5FB3F0' '#1F6FB2'
pad vipdevice '#5A4320' '#FFD27A' '#D9901A'

# An empty slot: a dashed outline with a plus.
for state in nochoose:'#FAFBFC':'#C3CDD7' focused:'#F3F8FD':'#8FB5DA' choosed:'#E6F0FA':'#1F6FB2'; do
  IFS=: read -r s card border <<<"$state"
  convert -size 150x200 xc:none -fill "$card" -stroke "$border" -strokewidth 2 \
    -draw 'stroke-dasharray 8 6 roundrectangle 2,2 147,197 10,10' \
    -stroke "$border" -strokewidth 5 -draw 'line 75,55 75,105' -draw 'line 50,80 100,80' \
    PNG32:"$info/emptyservice_$s.png"
done

# Status dots (14 x 14).
for state in online:'#2EAD4B' offline:'#9AA5B1' nomoney:'#E5533D'; do
  IFS=: read -r s colour <<<"$state"
  convert -size 14x14 xc:none -fill "$colour" -draw 'circle 7,7 7,1' -fill '#FFFFFF66' -draw 'circle 5,5 5,3' \
    PNG32:"$info/$s.png"
done

# Paging arrows (36 x 72): usable, pushed and at the end.
arrow() {  # file points fill chevron
  convert -size 36x72 xc:none -fill "$3" -draw 'roundrectangle 0,0 35,71 8,8' \
    -fill none -stroke "$4" -strokewidth 4 -draw "polyline $2" PNG32:"$info/$1"
}
arrow Arrow-left.png '22,24 12,36 22,48' '#E3ECF5' '#1F6FB2'
arrow Arrow-left-active.png '22,24 12,36 22,48' '#C8DAEC' '#185C94'
arrow Arrow-left-grey.png '22,24 12,36 22,48' '#F1F3F5' '#C8CED4'
arrow Arrow-Right.png '14,24 24,36 14,48' '#E3ECF5' '#1F6FB2'
arrow Arrow-Right-active.png '14,24 24,36 14,48' '#C8DAEC' '#185C94'
arrow Arrow-Right-grey.png '14,24 24,36 14,48' '#F1F3F5' '#C8CED4'

# The VIP mark behind its text, the detail card and the refresh icon.
convert -size 40x20 gradient:'#FFD27A'-'#D9901A' \( -size 40x20 xc:none -fill white -draw 'roundrectangle 0,0 39,19 9,9' \) \
  -compose DstIn -composite PNG32:"$info/vip_icon.png"
convert -size 40x40 xc:none -fill '#F7F9FB' -stroke '#DDE3E9' -draw 'roundrectangle 0.5,0.5 39.5,39.5 8,8' \
  PNG32:"$info/detail_card.png"
convert -size 18x18 xc:none -fill none -stroke '#1F6FB2' -strokewidth 2 -draw 'arc 2,2 16,16 40,330' \
  -fill '#1F6FB2' -stroke none -draw 'polygon 17,2 17,9 10,9' PNG32:"$info/refresh.png"
# Quality choices: a round mark, empty or filled.
convert -size 16x16 xc:none -fill white -stroke '#9AA8B6' -draw 'circle 8,8 8,1.5' PNG32:"$info/radio_normal.png"
convert -size 16x16 xc:none -fill white -stroke '#1F6FB2' -strokewidth 1.5 -draw 'circle 8,8 8,1.5' \
  -fill '#1F6FB2' -stroke none -draw 'circle 8,8 8,4.5' PNG32:"$info/radio_selected.png"

# The service panel: its menu buttons and the check-in mark.
for state in normal:'#FFFFFF00':'#FFFFFF00' hot:'#FFFFFF1F':'#FFFFFF00' pushed:'#FFFFFF33':'#FFFFFF00'; do
  IFS=: read -r s fill border <<<"$state"
  convert -size 40x36 xc:none -fill "$fill" -draw 'roundrectangle 0,0 39,35 6,6' PNG32:"ServicePage/left/menu_$s.png"
done
for state in normal:'#2A9D8F' hot:'#33B3A3' pushed:'#23867A'; do
  IFS=: read -r s colour <<<"$state"
  convert -size 40x36 xc:none -fill "$colour" -draw 'roundrectangle 0,0 39,35 6,6' \
    PNG32:"ServicePage/left/checkin_$s.png"
done
convert -size 20x20 xc:none -fill white -draw 'roundrectangle 1,3 18,18 3,3' -fill '#2A9D8F' -draw 'rectangle 3,8 16,16' \
  -fill white -draw 'rectangle 5,1 6,5' -draw 'rectangle 13,1 14,5' \
  -fill none -stroke white -strokewidth 2 -draw 'polyline 6,12 9,15 14,9' PNG32:ServicePage/left/checkin_icon.png
# The check-in button at its size in the panel (188 x 40), the calendar mark left of its text.
for state in normal:'#2A9D8F' hot:'#33B3A3' pushed:'#23867A'; do
  IFS=: read -r s colour <<<"$state"
  convert -size 188x40 xc:none -fill "$colour" -draw 'roundrectangle 0,0 187,39 6,6' \
    ServicePage/left/checkin_icon.png -geometry +50+10 -composite PNG32:"ServicePage/left/attendance_$s.png"
done
convert -size 40x40 xc:none -fill '#FFFFFF26' -draw 'circle 20,20 20,1' \
  -fill white -draw 'circle 20,15 20,9' -draw 'ellipse 20,30 11,9 180,360' -fill '#2F3E4E' -draw 'circle 20,26 20,24' \
  PNG32:ServicePage/left/avatar.png

# The notices button (36 x 36): a bell, and three flicker pictures with a glowing mark.
bell() {  # file glow mark
  convert -size 36x36 xc:none -fill "$2" -draw 'circle 18,18 18,1' \
    -fill white -draw 'path "M 11,24 C 11,13 13,9 18,9 C 23,9 25,13 25,24 Z"' -draw 'rectangle 9,23 27,26' \
    -draw 'circle 18,28 18,26' -fill "$3" -draw 'circle 26,10 26,5' PNG32:"ShowNotice/$1"
}
bell notice_normal.png '#FFFFFF1A' '#00000000'
bell notice_flickered_1.png '#FFB74D55' '#FF7043'
bell notice_flickered_2.png '#FFB74D99' '#FF5722'
bell notice_flickered_3.png '#FFB74D33' '#FFAB91'
