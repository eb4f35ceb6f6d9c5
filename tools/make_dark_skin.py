#!/usr/bin/env python3
"""Makes the font and picture files of the dark demo skin demo/Dark.

    tools/make_dark_skin.py BUILD_DIR

BUILD_DIR holds the built font tool (BUILD_DIR/tools/talv-font). The fonts are
rendered from URW Gothic (Debian: fonts-urw-base35, licence copied beside
them); the pictures are written as PNG with the standard library only.
skin.cfg itself is written by hand and not touched here.

The skin is laid out for a 480 x 800 panel. Pictures used by boxes (styles 9
and 10) are drawn only when they cover the whole box, so each is made at
least as large as the box it fills there, and wider where a box follows the
panel's width.
"""

import os
import shutil
import struct
import sys
import zlib

from font_check import render_checked

URW = "/usr/share/fonts/opentype/urw-base35"
HERE = os.path.dirname(os.path.abspath(__file__))
SKIN = os.path.join(HERE, "..", "demo", "Dark")
# The fallback for Chinese, Japanese and Korean characters (Debian:
# fonts-wqy-microhei), at the size of the list's names.
CJK = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
CJK_FONT = ("cjk.fnt", 20)
CJK_RANGES = "3000-303F,4E00-9FFF,FF00-FFEF"

# file name, source font, pixels per em
FONTS = [
    ("name.fnt", "URWGothic-Demi.otf", 30),   # the card's name
    ("text.fnt", "URWGothic-Book.otf", 22),   # list names, selector and menu entries
    ("small.fnt", "URWGothic-Book.otf", 18),  # phone numbers, information text
    ("bold.fnt", "URWGothic-Demi.otf", 20),   # headers, captions, buttons
    ("letter.fnt", "URWGothic-Demi.otf", 32), # the alphabet selector's letters
]

KEY = (255, 0, 255)         # transparent colour of the style 10 pictures
ACCENT = (0, 200, 180)      # the skin's teal
ACCENT_DARK = (0, 112, 104)


def encode_png(width, height, raw):
    """An 8-bit RGB PNG of filtered scan lines `raw`."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def png(width, height, pixel):
    """A picture whose pixel (x, y) is pixel(x, y)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixel(x, y))
    return encode_png(width, height, raw)


def mix(a, b, t):
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return tuple(round(p + (q - p) * t) for p, q in zip(a, b))


def rows(width, height, row_color):
    """A picture whose rows are one colour each, row y being row_color(y)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw += bytes(row_color(y)) * width
    return encode_png(width, height, raw)


def background(y, height=1920):
    # Near black with a faint blue lift towards the top.
    return mix((24, 28, 36), (8, 9, 12), y / (height * 0.6))


def selection(x, y):
    # A teal band fading to the right with a bright bar on the left edge; the
    # gradient spans the 68-pixel list row and holds below it.
    if x < 5:
        return (120, 255, 236)
    top = mix((0, 120, 112), (0, 70, 66), y / 67)
    return mix(top, (10, 40, 42), (x - 5) / 700)


def card_head(x, y):
    # The card's name bar: 80 rows of a deep gradient, a teal line under it.
    if y >= 77:
        return ACCENT
    return mix((30, 36, 46), (14, 16, 22), y / 76)


def pill(width, height, fill_top, fill_bottom):
    """A rounded button on the transparent colour, hard-edged (one bit of
    transparency), with a two-tone vertical fill."""
    radius = height // 2 - 4

    def pixel(x, y):
        cx = min(max(x, radius + 2), width - radius - 3)
        cy = min(max(y, radius + 2), height - radius - 3)
        if (x - cx) ** 2 + (y - cy) ** 2 > radius * radius:
            return KEY
        return mix(fill_top, fill_bottom, y / (height - 1))

    return png(width, height, pixel)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tool = os.path.join(sys.argv[1], "tools", "talv-font")
    for name, source, pixels in FONTS:
        render_checked(tool, os.path.join(URW, source), pixels, os.path.join(SKIN, name))
    render_checked(tool, CJK, CJK_FONT[1], os.path.join(SKIN, CJK_FONT[0]), CJK_RANGES)
    shutil.copyfile("/usr/share/doc/fonts-wqy-microhei/copyright",
                    os.path.join(SKIN, "WenQuanYi-LICENSE.txt"))

    pictures = {
        # Covers panels up to 1080 x 1920 (style 4 backgrounds need the whole view).
        "back.png": rows(1080, 1920, background),
        # Selected list row, selected selector entry and menu item.
        "select.png": png(1080, 96, selection),
        "head.png": png(1080, 80, card_head),
        # The call button: 96 x 64 on the 480 x 800 layout.
        "call.png": pill(96, 64, (70, 200, 100), (30, 140, 64)),
        "call_sel.png": pill(96, 64, (30, 140, 64), (16, 96, 40)),
    }
    for name, data in pictures.items():
        with open(os.path.join(SKIN, name), "wb") as f:
            f.write(data)

    shutil.copyfile("/usr/share/doc/fonts-urw-base35/copyright",
                    os.path.join(SKIN, "URW-LICENSE.txt"))


if __name__ == "__main__":
    main()
