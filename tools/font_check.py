#!/usr/bin/env python3
"""Checks that a Unicode font file holds the Windows-1251 glyphs of an old one.

    tools/font_check.py OLD.fnt NEW.fnt

OLD is a Windows-1251 font (talv-font render --cp1251), NEW one in the Unicode
format from the same source and size. Every byte 32..255 must have in NEW the
same width and bits as in OLD (or be missing from NEW where OLD has width 0),
and both must have the same height. Exits 1 naming the first difference.
"""

import os
import struct
import subprocess
import sys
import tempfile

# Code points of bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
CP1251_HIGH = [
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
]


def code_point(byte):
    if byte < 0x80:
        return byte
    if byte >= 0xC0:
        return 0x410 + byte - 0xC0
    return CP1251_HIGH[byte - 0x80]


def read_glyph(data, at, height):
    (width,) = struct.unpack_from("<i", data, at)
    n = (width * height + 7) // 8
    return (width, data[at + 4:at + 4 + n]), at + 4 + n


def read(path):
    """(height, {code point: (width, bits)}) of a font of either format."""
    data = open(path, "rb").read()
    glyphs = {}
    if data[:4] == b"TFU1":
        height, ranges = struct.unpack_from("<ii", data, 4)
        at = 12
        for _ in range(ranges):
            first, count = struct.unpack_from("<ii", data, at)
            at += 8
            for i in range(count):
                glyphs[first + i], at = read_glyph(data, at, height)
    else:
        (height,) = struct.unpack_from("<i", data, 0)
        at = 4
        for byte in range(32, 256):
            glyphs[code_point(byte)], at = read_glyph(data, at, height)
    return height, glyphs


def compare(old_path, new_path):
    """None when NEW holds OLD's Windows-1251 glyphs, else what differs."""
    old_height, old = read(old_path)
    new_height, new = read(new_path)
    if old_height != new_height:
        return f"{new_path}: height {new_height}, was {old_height}"
    for byte in range(32, 256):
        code = code_point(byte)
        want = old[code]
        got = new.get(code, (0, b"") if want[0] == 0 else None)
        if got != want:
            return f"{new_path}: the glyph of byte 0x{byte:02X} differs"
    return None


def render_checked(tool, source, pixels, out, ranges=None):
    """Renders OUT in the Unicode format and checks its Windows-1251 glyphs
    against the Windows-1251 format from the same source and size."""
    command = [tool, "render", source, str(pixels), out]
    if ranges:
        command += ["--ranges", ranges]
    subprocess.run(command, check=True)
    with tempfile.TemporaryDirectory() as folder:
        old = os.path.join(folder, "old.fnt")
        subprocess.run([tool, "render", source, str(pixels), old, "--cp1251"], check=True)
        problem = compare(old, out)
    if problem:
        sys.exit(problem)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    problem = compare(sys.argv[1], sys.argv[2])
    if problem:
        sys.exit(problem)


if __name__ == "__main__":
    main()
