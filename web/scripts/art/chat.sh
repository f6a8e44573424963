#!/usr/bin/env bash
# Soft, dim navy-to-teal backdrop with blurred glows. Drawn small, then scaled up smoothly.
set -euo pipefail
out="$1"
convert -size 384x256 -define gradient:direction=SouthEast gradient:'#0B1626'-'#123A44' \
  \( -size 384x256 xc:none -fill '#1F8A78' -draw "circle 290,210 290,330" -blur 0x40 -channel A -evaluate multiply 0.55 +channel \) -compose screen -composite \
  \( -size 384x256 xc:none -fill '#2BA38E' -draw "circle 70,40 70,110" -blur 0x36 -channel A -evaluate multiply 0.22 +channel \) -compose screen -composite \
  \( -size 384x256 xc:none -fill '#E0A43A' -draw "circle 330,40 330,80" -blur 0x30 -channel A -evaluate multiply 0.10 +channel \) -compose screen -composite \
  \( -size 384x256 xc:none -fill '#3C4F86' -draw "circle 120,230 120,310" -blur 0x40 -channel A -evaluate multiply 0.25 +channel \) -compose screen -composite \
  \( -size 384x256 radial-gradient:'#00000000'-'#000000A0' -resize 130% -gravity center -crop 384x256+0+0 +repage \) -compose over -composite \
  -filter Cubic -resize 1536x1024! -blur 0x6 \
  -strip -sampling-factor 4:2:0 -interlace JPEG -quality 80 "$out"
