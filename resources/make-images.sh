#!/usr/bin/env bash
# Redraws the picture (a GIF and its pixels) and the icon (ImageMagick, DejaVu fonts). Their
# output is committed.
set -eu
cd "$(dirname "$0")"
convert -size 196x60 xc:none \
  -fill '#1f6fd1' -draw 'roundrectangle 2,6 56,54 10,10' \
  -fill white -font DejaVu-Sans-Bold -pointsize 34 -gravity west -annotate +12+0 'V' \
  -fill '#e8eef8' -font DejaVu-Sans-Bold -pointsize 30 -gravity west -annotate +64+0 'elmor' \
  -fill '#1f6fd1' -draw 'rectangle 64,48 190,51' \
  -channel A -threshold 50% +channel -interlace GIF picture1.gif
# ... and its pixels, which the build compiles into the savers (cmake/picture.cmake).
convert picture1.gif -type TrueColorAlpha -depth 8 PAM:picture1.pam
icon=$(mktemp --suffix=.png)
convert -size 256x256 xc:none -fill '#1f6fd1' -draw 'roundrectangle 8,8 248,248 40,40' \
  -fill white -font DejaVu-Sans-Bold -pointsize 180 -gravity center -annotate +0+8 'V' "$icon"
convert "$icon" -define icon:auto-resize=256,48,32,16 velmor.ico
rm -f "$icon"
