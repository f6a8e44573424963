#!/usr/bin/env bash
# Dark "sign in with" badge with an abstract fruit (two lobes, a stem and a leaf).
# JPEG data on purpose; the caller decides the file name.
set -euo pipefail
out="$1"
k=4
S=$((600 * k))
convert -size ${S}x${S} radial-gradient:'#2A3033'-'#15191B' \
  -fill '#F6F4EF' \
  -draw "scale $k,$k ellipse 264,344 96,110 0,360 ellipse 336,344 96,110 0,360" \
  -draw "scale $k,$k roundrectangle 293,180 305,246 6,6" \
  -draw "scale $k,$k path 'M 310,214 Q 332,160 386,156 Q 372,206 310,214 Z'" \
  -fill '#2A3033' -draw "scale $k,$k path 'M 316,206 Q 346,184 372,164 Q 348,190 316,206 Z'" \
  -filter Lanczos -resize 600x600 \
  -strip -sampling-factor 4:2:0 -quality 78 "jpeg:$out"
