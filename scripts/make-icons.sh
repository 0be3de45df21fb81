#!/usr/bin/env bash
# Renders the icon set from icons/icon.svg: the PNG sizes for packaging (among them the installed
# icon theme sizes 32x32, 128x128 and 256x256), the multi-size ICO, and the raw 32x32 RGBA pixels
# (4,096 bytes) that the program compiles in as its window icon.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick. The outputs are committed; run this again
# after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/../icons"

render() {  # size output
  rsvg-convert --width "$1" --height "$1" --keep-aspect-ratio icon.svg --output "$2.tmp.png"
  # Strip dates and other chunks so that a re-run gives identical files.
  convert "$2.tmp.png" -define png:color-type=6 -define png:bit-depth=8 -strip "PNG32:$2"
  rm -f "$2.tmp.png"
}

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
render 256 256x256.png
render 512 icon.png
convert 32x32.png 128x128.png 128x128@2x.png -strip icon.ico
convert 32x32.png -depth 8 rgba:32x32.rgba

size=$(stat -c %s 32x32.rgba)
if [ "$size" -ne 4096 ]; then
  echo "32x32.rgba has $size bytes, expected 4096" >&2
  exit 1
fi
