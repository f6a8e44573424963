#!/usr/bin/env bash
# A light, calm backdrop: open white in the middle and along the top, where the
# chat's texts stand, with soft mint and sand light gathered in the lower
# corners and a pale morning haze along the sides. Drawn small, then scaled up smoothly.
set -euo pipefail
out="$1"
glow() { # colour, circle (cx,cy edge-x,edge-y), blur, strength
  printf '%s\n' "(" -size 384x256 xc:none -fill "$1" -draw "circle $2" -blur "0x$3" -channel A -evaluate multiply "$4" +channel ")" -compose over -composite
}
mapfile -t layers < <(
  glow '#cfeadf' '-24,276 -24,372' 30 0.95
  glow '#f5e3c8' '406,276 406,362' 28 0.9
  glow '#e3f1ec' '-44,120 -44,196' 30 0.7
  glow '#f8ede0' '428,140 428,196' 28 0.55
)
convert -size 384x256 xc:'#ffffff' "${layers[@]}" \
  -filter Cubic -resize 1536x1024! -blur 0x6 \
  -strip -sampling-factor 4:2:0 -interlace JPEG -quality 85 "$out"
