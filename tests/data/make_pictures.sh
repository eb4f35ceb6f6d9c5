#!/bin/sh
# Makes the small pictures the graphics tests decode. Needs ImageMagick.
# Pixels are written as PAM text first, so every value is known exactly.
set -e
cd "$(dirname "$0")"

pam() { # width height rows...
    w=$1; h=$2; shift 2
    printf 'P7\nWIDTH %s\nHEIGHT %s\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' "$w" "$h"
    for px in "$@"; do
        set -- $(echo "$px" | tr ',' ' ')
        printf "\\$(printf %o "$1")\\$(printf %o "$2")\\$(printf %o "$3")\\$(printf %o "$4")"
    done
}

# 5 x 3, RGBA: primaries, white and black; transparent and grey; half-covered red.
pam 5 3 \
    255,0,0,255 0,255,0,255 0,0,255,255 255,255,255,255 0,0,0,255 \
    0,0,0,0 10,20,30,0 128,128,128,255 8,16,24,255 0,0,0,0 \
    255,0,0,128 255,0,0,128 0,0,0,255 0,0,0,255 0,0,0,255 > rgba_5x3.pam
convert rgba_5x3.pam -define png:exclude-chunks=date,time PNG32:rgba_5x3.png

# 8 x 8 one-pixel black and white checkerboard.
rows=""
for y in 0 1 2 3 4 5 6 7; do
    for x in 0 1 2 3 4 5 6 7; do
        if [ $(( (x + y) % 2 )) -eq 0 ]; then rows="$rows 0,0,0,255"; else rows="$rows 255,255,255,255"; fi
    done
done
pam 8 8 $rows > checker_8x8.pam
convert checker_8x8.pam -define png:exclude-chunks=date,time PNG24:checker_8x8.png

# 32 x 16 photo: left half red, right half blue, split on a block edge so the
# lossy coding keeps both halves close to their colours.
convert -size 16x16 xc:'rgb(255,0,0)' -size 16x16 xc:'rgb(0,0,255)' +append \
    -quality 100 -sampling-factor 1x1 -strip photo_32x16.jpg

# 3 x 1 GIF: red, a transparent pixel (a colour key, not an alpha channel), blue.
pam 3 1 255,0,0,255 0,0,0,0 0,0,255,255 > keyed_3x1.pam
convert keyed_3x1.pam keyed_3x1.gif

# GIFs the decoder's input is checked against: a 256-colour picture whose
# codes fill the string table several times, the same interlaced, and an
# animation whose first frame is smaller than its screen and placed inside it.
convert -seed 4 -size 128x96 plasma:fractal -colors 256 photo_128x96.gif
convert photo_128x96.gif -interlace GIF interlaced_128x96.gif
convert \( -size 6x4 xc:blue -repage 12x8+3+2 \) \( -size 12x8 xc:red -repage 12x8+0+0 \) \
    -set delay 10 frames_12x8.gif

# The checkerboard in the other photo formats; TIFF has no header reader of ours.
convert checker_8x8.png -compress none checker_8x8.tif
convert checker_8x8.png -define webp:lossless=true checker_8x8.webp
convert checker_8x8.png -type truecolor BMP3:checker_8x8.bmp
convert checker_8x8.png -type truecolor checker_8x8.tga

rm -f rgba_5x3.pam checker_8x8.pam keyed_3x1.pam
