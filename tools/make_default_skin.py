#!/usr/bin/env python3
"""Makes the font and picture files of the demo skin demo/Default.

    tools/make_default_skin.py BUILD_DIR

BUILD_DIR holds the built font tool (BUILD_DIR/tools/talv-font). The fonts are
rendered from DejaVu Sans (Debian: fonts-dejavu-core); the background picture is
a vertical gradient written as PNG with the standard library only. skin.cfg
itself is written by hand and not touched here.
"""

import os
import shutil
import struct
import sys
import zlib

from font_check import render_checked

DEJAVU = "/usr/share/fonts/truetype/dejavu"
HERE = os.path.dirname(os.path.abspath(__file__))
SKIN = os.path.join(HERE, "..", "demo", "Default")
# The fallback for Chinese, Japanese and Korean characters (Debian:
# fonts-wqy-microhei), at the size of the list's names.
CJK = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
CJK_FONT = ("cjk.fnt", 14)
CJK_RANGES = "3000-303F,4E00-9FFF,FF00-FFEF"

# file name, source font, pixels per em
FONTS = [
    ("name.fnt", "DejaVuSans-Bold.ttf", 18),
    ("text.fnt", "DejaVuSans.ttf", 14),
    ("small.fnt", "DejaVuSans.ttf", 12),
    ("bold.fnt", "DejaVuSans-Bold.ttf", 14),
]

# Large enough for the biggest panel in use: style 4 backgrounds draw nothing
# when the picture is smaller than the view.
BACK_SIZE = (1080, 1920)
BACK_TOP = (40, 46, 60)
BACK_BOTTOM = (14, 16, 22)


def png(width, height, row_color):
    """An 8-bit RGB PNG whose row y is row_color(y)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw += bytes(row_color(y)) * width

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tool = os.path.join(sys.argv[1], "tools", "talv-font")
    for name, source, pixels in FONTS:
        render_checked(tool, os.path.join(DEJAVU, source), pixels, os.path.join(SKIN, name))
    render_checked(tool, CJK, CJK_FONT[1], os.path.join(SKIN, CJK_FONT[0]), CJK_RANGES)
    shutil.copyfile("/usr/share/doc/fonts-wqy-microhei/copyright",
                    os.path.join(SKIN, "WenQuanYi-LICENSE.txt"))

    w, h = BACK_SIZE
    def back(y):
        t = y / (h - 1)
        return tuple(round(a + (b - a) * t) for a, b in zip(BACK_TOP, BACK_BOTTOM))
    with open(os.path.join(SKIN, "back.png"), "wb") as f:
        f.write(png(w, h, back))

    shutil.copyfile("/usr/share/doc/fonts-dejavu-core/copyright",
                    os.path.join(SKIN, "DejaVu-LICENSE.txt"))


if __name__ == "__main__":
    main()
