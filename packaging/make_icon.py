#!/usr/bin/env python3
"""Renders the program's icon, a PNG, from the bolt of the branding animation.

Standard library only. The outline, the colours and the brightest flash come from the GIF's
generator, so the icon and the window's branding bar show the same bolt: here it is drawn at
the icon's size instead of enlarging 32 x 32 pixels, on a rounded tile of the bar's #111 with
its #333 border, with soft edges in the alpha channel.

    python3 packaging/make_icon.py assets/make_lightning_gif.py --output icon.png [--size 256]
"""

import argparse
import importlib.util
import math
import pathlib
import struct
import zlib

BORDER = (0x33, 0x33, 0x33)


def load_drawing(path):
    spec = importlib.util.spec_from_file_location("lightning_drawing", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def brightest_flash(drawing):
    return max(drawing.FRAMES, key=lambda frame: (frame[0], frame[1], frame[2]))


def coverage(drawing, x, y, step):
    """Share of the pixel of width `step` around (x, y), in drawing units, inside the bolt."""
    if drawing.distance_to_outline(x, y) > step:
        return 1.0 if drawing.inside(x, y) else 0.0
    hits = 0
    for i in range(4):
        for j in range(4):
            hits += drawing.inside(x + ((i + 0.5) / 4 - 0.5) * step, y + ((j + 0.5) / 4 - 0.5) * step)
    return hits / 16


def tile_alpha(px, py, size, radius):
    """Coverage of the rounded tile at pixel (px, py): soft corners, solid elsewhere."""
    cx = min(max(px + 0.5, radius), size - radius)
    cy = min(max(py + 0.5, radius), size - radius)
    outside = math.hypot(px + 0.5 - cx, py + 0.5 - cy) - radius
    return min(1.0, max(0.0, 0.5 - outside)), -outside


def render(drawing, size):
    brightness, whiteness, glow, reach = brightest_flash(drawing)
    # The bolt's tips touch the GIF frame's edges; on the tile they keep clear of the border.
    inset = size * 0.08
    scale = (size - 2 * inset) / drawing.SIZE
    radius = size * 0.16
    border = max(1.0, size / 64)
    rows = []
    for py in range(size):
        row = bytearray(b"\x00")  # PNG filter: none
        for px in range(size):
            alpha, depth_in_tile = tile_alpha(px, py, size, radius)
            if alpha == 0:
                row += b"\x00\x00\x00\x00"
                continue
            x, y = (px + 0.5 - inset) / scale, (py + 0.5 - inset) / scale
            cover = coverage(drawing, x, y, 1 / scale)
            depth = drawing.distance_to_outline(x, y)
            # The glow fades before the tile's border, as it does before the GIF frame's edge.
            halo = glow * math.exp(-depth / reach) * min(1.0, depth_in_tile / (3 * scale))
            around = drawing.mix(drawing.BAR, drawing.GLOW, halo)
            around = drawing.mix(BORDER, around, min(1.0, max(0.0, depth_in_tile - border)))
            core = min(1.0, depth / 2.5) if cover == 1 else 0.0
            bolt = drawing.mix(drawing.EDGE, drawing.mix(drawing.CORE, drawing.WHITE, whiteness), core)
            bolt = drawing.mix(drawing.BAR, bolt, brightness)
            colour = drawing.mix(around, bolt, cover)
            row += bytes(min(255, int(round(c))) for c in colour) + bytes([int(round(alpha * 255))])
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
        + chunk(b"IEND", b"")
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("drawing", help="the branding animation's generator, make_lightning_gif.py")
    parser.add_argument("--output", required=True)
    parser.add_argument("--size", type=int, default=256)
    args = parser.parse_args()
    drawing = load_drawing(args.drawing)
    pathlib.Path(args.output).write_bytes(png(render(drawing, args.size), args.size))


if __name__ == "__main__":
    main()
