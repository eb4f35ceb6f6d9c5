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

def code_point(byte):
    # Python's codec is the code page; its one unused byte, 0x98, is U+0098
    # as in the program's fonts.
    if byte == 0x98:
        return 0x98
    return ord(bytes([byte]).decode("cp1251"))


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
