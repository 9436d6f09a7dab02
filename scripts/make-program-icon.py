#!/usr/bin/env python3
"""Draws the program's icon and writes it as one .ico file holding seven PNG images.

Run it after changing the drawing; the output is committed:
    /usr/bin/python3 scripts/make-program-icon.py src/platform/desktop/velmor.ico
"""
import io
import struct
import sys

from PIL import Image, ImageDraw

SIZES = [16, 24, 32, 48, 64, 128, 256]


def draw(size):
    # Drawn large and shrunk, so the small sizes stay smooth.
    scale = 8
    big = size * scale
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    pen = ImageDraw.Draw(image)
    inset = big * 0.04
    pen.rounded_rectangle([inset, inset, big - inset, big - inset], radius=big * 0.22,
                          fill=(18, 18, 17, 255))
    # A V whose arms meet in a lens: a part seen and judged.
    width = big * 0.13
    top = big * 0.24
    bottom = big * 0.78
    pen.line([(big * 0.24, top), (big * 0.5, bottom)], fill=(64, 196, 170, 255), width=int(width))
    pen.line([(big * 0.76, top), (big * 0.5, bottom)], fill=(64, 196, 170, 255), width=int(width))
    radius = big * 0.085
    pen.ellipse([big * 0.5 - radius, big * 0.42 - radius, big * 0.5 + radius, big * 0.42 + radius],
                fill=(240, 240, 236, 255))
    return image.resize((size, size), Image.LANCZOS)


def main(out_path):
    images = []
    for size in SIZES:
        data = io.BytesIO()
        draw(size).save(data, format="PNG", optimize=True)
        images.append((size, data.getvalue()))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    payload = b""
    for size, png in images:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        payload += png
    with open(out_path, "wb") as out:
        out.write(header + entries + payload)


if __name__ == "__main__":
    main(sys.argv[1])
