#!/bin/sh
# Renders the committed PNG icons from the SVG (needs rsvg-convert, librsvg2-bin).
set -e
cd "$(dirname "$0")/../data/icons"
for size in 48 64 128 256; do
    rsvg-convert -w $size -h $size talvenodrick.svg -o talvenodrick-$size.png
done
