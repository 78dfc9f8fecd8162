#!/usr/bin/env bash
# Draws the pictures of the charge, apply and terms pages with ImageMagick. The pictures are kept in the tree; run this
# again after changing a colour or a size here.
set -euo pipefail
cd "$(dirname "$0")/../resource"
dir=ServicePage/right/ChargePage
mkdir -p "$dir"

# Goods rows: a rounded card, its border by state; the VIP goods in gold.
for kind in Goods:'#C9D3DD':'#8FB5DA':'#1F6FB2':'#FFFFFF':'#EAF3FB' ExpGoods:'#E2C27A':'#D9A93C':'#B8860B':'#FFF9EC':'#FCEFD0'; do
  IFS=: read -r name normal hot pushed fill fill_pushed <<<"$kind"
  convert -size 60x44 xc:none -fill "$fill" -stroke "$normal" -strokewidth 1 \
    -draw 'roundrectangle 0.5,0.5 59.5,43.5 6,6' PNG32:"$dir/${name}_label_normal.png"
  convert -size 60x44 xc:none -fill "$fill" -stroke "$hot" -strokewidth 2 \
    -draw 'roundrectangle 1,1 59,43 6,6' PNG32:"$dir/${name}_label_actived.png"
  convert -size 60x44 xc:none -fill "$fill_pushed" -stroke "$pushed" -strokewidth 2 \
    -draw 'roundrectangle 1,1 59,43 6,6' PNG32:"$dir/${name}_label_pushed.png"
done

# Pay-type cards: a coloured badge with a plain mark (a wallet, a card, a scan frame) and the pay type's name.
font=$(fc-match -f '%{file}' 'WenQuanYi Zen Hei:lang=zh')
convert -size 150x56 xc:white -fill '#1677FF' -draw 'roundrectangle 6,8 46,48 8,8' \
  -fill white -draw 'roundrectangle 14,20 38,38 3,3' -fill '#1677FF' -draw 'circle 32,29 32,26' \
  -font "$font" -pointsize 17 -fill '#1F2D3D' -annotate +58+35 '支付宝' \
  PNG24:"$dir/Alipay_normal.png"
convert -size 150x56 xc:white -fill '#C8372D' -draw 'roundrectangle 6,8 46,48 8,8' \
  -fill white -draw 'roundrectangle 12,18 40,38 3,3' -fill '#C8372D' -draw 'rectangle 12,22 40,26' \
  -font "$font" -pointsize 17 -fill '#1F2D3D' -annotate +58+35 '网银支付' \
  PNG24:"$dir/bank_normal.png"
convert -size 150x56 xc:white -fill '#1AAD19' -draw 'roundrectangle 6,8 46,48 8,8' \
  -fill none -stroke white -strokewidth 3 -draw 'polyline 14,22 14,16 20,16' -draw 'polyline 32,16 38,16 38,22' \
  -draw 'polyline 14,34 14,40 20,40' -draw 'polyline 38,34 38,40 32,40' -draw 'line 14,28 38,28' \
  -stroke none -font "$font" -pointsize 17 -fill '#1F2D3D' -annotate +58+35 '微信支付' \
  PNG24:"$dir/weixin_normal.png"

# The choice mark of a pay-type row.
convert -size 18x18 xc:none -fill white -stroke '#9AA8B6' -draw 'circle 9,9 9,1' PNG32:"$dir/radio_normal.png"
convert -size 18x18 xc:none -fill white -stroke '#1F6FB2' -strokewidth 2 -draw 'circle 9,9 9,1.5' \
  -stroke none -fill '#1F6FB2' -draw 'circle 9,9 9,5' PNG32:"$dir/radio_selected.png"

# Buttons: blue for the next step, grey for back.
for state in normal:'#1F6FB2' hot:'#2A80C6' pushed:'#185C94' disabled:'#9DB8D0'; do
  name=${state%%:*}; colour=${state#*:}
  convert -size 40x40 xc:none -fill "$colour" -draw 'roundrectangle 0,0 39,39 6,6' PNG32:"$dir/button_$name.png"
done
for state in normal:'#EEF1F4' hot:'#E2E7EC' pushed:'#D3DAE1'; do
  name=${state%%:*}; colour=${state#*:}
  convert -size 40x40 xc:none -fill "$colour" -stroke '#C9D3DD' -draw 'roundrectangle 0.5,0.5 39.5,39.5 6,6' \
    PNG32:"$dir/back_$name.png"
done

# The apply page: the status lamps of the two kinds, the device kinds' badges, and the agreement tick.
apply=ServicePage/right/ApplyService
mkdir -p "$apply"
convert -size 16x16 xc:none -fill '#2DBE60' -draw 'circle 8,8 8,1' PNG32:"$apply/devicestatus_green.png"
convert -size 16x16 xc:none -fill '#E5533D' -draw 'circle 8,8 8,1' PNG32:"$apply/devicestatus_red.png"
convert -size 96x96 xc:none -fill '#EAF3FB' -stroke '#1F6FB2' -strokewidth 3 -draw 'roundrectangle 24,6 72,90 8,8' \
  -stroke none -fill '#1F6FB2' -draw 'circle 48,80 48,76' PNG32:"$apply/device_normal.png"
convert -size 96x96 xc:none -fill '#FFF9EC' -stroke '#B8860B' -strokewidth 3 -draw 'roundrectangle 24,6 72,90 8,8' \
  -stroke none -fill '#D9A93C' -draw 'polygon 36,34 42,26 48,34 54,26 60,34 58,46 38,46' \
  -fill '#B8860B' -draw 'circle 48,80 48,76' PNG32:"$apply/device_vip.png"
for state in normal:'#1F6FB2' hot:'#2A80C6' pushed:'#185C94' disabled:'#B7C4D1'; do
  name=${state%%:*}; colour=${state#*:}
  convert -size 40x40 xc:none -fill "$colour" -draw 'roundrectangle 0,0 39,39 6,6' PNG32:"$apply/button_$name.png"
done
convert -size 16x16 xc:none -fill white -stroke '#9AA8B6' -draw 'roundrectangle 0.5,0.5 15.5,15.5 3,3' \
  PNG32:"$apply/check_normal.png"
convert -size 16x16 xc:none -fill '#1F6FB2' -stroke '#1F6FB2' -draw 'roundrectangle 0.5,0.5 15.5,15.5 3,3' \
  -fill none -stroke white -strokewidth 2 -draw 'polyline 4,8 7,11 12,5' PNG32:"$apply/check_selected.png"

# The mobile binding page: the edits' frame and the SMS button, ready and counting down.
bind=ServicePage/right/BindMobile
mkdir -p "$bind"
convert -size 40x38 xc:none -fill white -stroke '#C9D3DD' -draw 'roundrectangle 0.5,0.5 39.5,37.5 5,5' \
  PNG32:"$bind/edit_normal.png"
convert -size 40x38 xc:none -fill '#1F6FB2' -draw 'roundrectangle 0,0 39,37 5,5' PNG32:"$bind/right_verify_bg.png"
convert -size 40x38 xc:none -fill '#185C94' -draw 'roundrectangle 0,0 39,37 5,5' PNG32:"$bind/right_verify_bg_choose.png"
convert -size 40x38 xc:none -fill '#B7C4D1' -draw 'roundrectangle 0,0 39,37 5,5' PNG32:"$bind/verify_timer.png"
