#!/usr/bin/env python3
"""Draws the branding animation, a flickering lightning bolt, as assets/lightning.gif.

Standard library only. The bolt is rasterised with 4 x 4 supersampling; its anti-aliased
edges and its glow are blended against the bar's #111 background, because GIF transparency
is all-or-nothing and the icons always sit on that bar.

    python3 assets/make_lightning_gif.py [--preview strip.png] [--check]

The preview writes the frames side by side, enlarged, on #111, to look at the art. --check
writes nothing and fails if the GIF on disk is not what this drawing makes.
"""

import argparse
import math
import pathlib
import struct
import zlib

SIZE = 32
DELAY_CS = 48  # hundredths of a second per frame
BAR = (0x11, 0x11, 0x11)
GLOW = (0xD6, 0x00, 0xFF)  # the window's violet accent
EDGE = (0xFF, 0xB8, 0x00)
CORE = (0xFF, 0xF2, 0x9E)
WHITE = (0xFF, 0xFF, 0xFF)

# The bolt's outline in pixel coordinates, clockwise from the top left.
BOLT = [(17.5, 1.0), (26.0, 1.0), (19.0, 11.5), (25.5, 11.5), (10.0, 31.0), (14.0, 17.5), (7.0, 17.5)]

# One flash cycle: (brightness of the bolt, how white its core burns, glow strength, glow reach).
FRAMES = [
    (0.85, 0.25, 0.35, 2.5),
    (1.00, 0.60, 0.65, 3.5),
    (1.00, 1.00, 1.00, 4.0),
    (0.90, 0.40, 0.45, 3.0),
    (0.40, 0.00, 0.00, 1.0),
    (1.00, 0.75, 0.80, 4.0),
]


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def inside(x, y):
    crossings = False
    for (x0, y0), (x1, y1) in zip(BOLT, BOLT[1:] + BOLT[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            crossings = not crossings
    return crossings


def distance_to_outline(x, y):
    best = math.inf
    for (x0, y0), (x1, y1) in zip(BOLT, BOLT[1:] + BOLT[:1]):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        best = min(best, math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)))
    return best


def coverage(px, py):
    hits = sum(inside(px + (i + 0.5) / 4, py + (j + 0.5) / 4) for i in range(4) for j in range(4))
    return hits / 16


def fade_towards_border(px, py):
    # Keeps the glow off the frame's edges, where it would end in a visible square.
    nearest = min(px, py, SIZE - 1 - px, SIZE - 1 - py)
    return min(1.0, nearest / 3)


def draw_frame(brightness, whiteness, glow, reach):
    """Returns 32 x 32 pixels, row by row: an RGB triple, or None where the bar shows through."""
    pixels = []
    for py in range(SIZE):
        for px in range(SIZE):
            cover = coverage(px, py)
            depth = distance_to_outline(px + 0.5, py + 0.5)
            halo = glow * math.exp(-depth / reach) * fade_towards_border(px, py)
            if cover == 0 and halo < 0.06:
                pixels.append(None)
                continue
            around = mix(BAR, GLOW, halo if cover < 1 else 0.0)
            core = min(1.0, depth / 2.5) if cover == 1 else 0.0
            bolt = mix(EDGE, mix(CORE, WHITE, whiteness), core)
            bolt = mix(BAR, bolt, brightness)
            pixels.append(mix(around, bolt, cover))
    return pixels


def quantise(colour):
    # 4 bits a channel keeps every frame's colours well inside one 256-entry table.
    return tuple(min(255, int(round(c / 17)) * 17) for c in colour)


def build_palette(frames):
    colours = sorted({quantise(p) for frame in frames for p in frame if p is not None})
    palette = [BAR] + colours  # entry 0 is the transparent colour; #111 if a viewer ignores that
    if len(palette) > 256:
        raise SystemExit(f"{len(palette)} colours do not fit one GIF colour table")
    bits = max(2, (len(palette) - 1).bit_length())
    palette += [(0, 0, 0)] * ((1 << bits) - len(palette))
    return palette, bits


def lzw(indices, min_code_size):
    """GIF's variant of LZW: codes written least significant bit first, widths growing to 12."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, acc, nbits = bytearray(), 0, 0

    def emit(code, width):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    def reset():
        return {}, end + 1, min_code_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    prefix = indices[0]
    for index in indices[1:]:
        if (prefix, index) in table:
            prefix = table[(prefix, index)]
            continue
        emit(prefix, width)
        table[(prefix, index)] = next_code
        next_code += 1
        if next_code > (1 << width) and width < 12:
            width += 1
        if next_code == 4095:
            emit(clear, width)
            table, next_code, width = reset()
        prefix = index
    emit(prefix, width)
    # The decoder adds one more entry on reading that code, which may widen the end code.
    if next_code + 1 > (1 << width) and width < 12 and next_code > end + 1:
        width += 1
    emit(end, width)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    chunks = [data[i : i + 255] for i in range(0, len(data), 255)]
    return b"".join(bytes([len(c)]) + c for c in chunks) + b"\x00"


def encode_gif(frames):
    palette, bits = build_palette(frames)
    lookup = {colour: i for i, colour in enumerate(palette) if i > 0}
    gif = bytearray(b"GIF89a")
    gif += struct.pack("<HHBBB", SIZE, SIZE, 0x80 | (7 << 4) | (bits - 1), 0, 0)
    gif += b"".join(bytes(c) for c in palette)
    gif += b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\x00"
    for frame in frames:
        # Disposal 2 clears each frame before the next, so a dimmer frame does not keep the
        # glow of a brighter one in its transparent pixels.
        gif += b"\x21\xf9\x04" + struct.pack("<BHB", (2 << 2) | 1, DELAY_CS, 0) + b"\x00"
        gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
        indices = [0 if p is None else lookup[quantise(p)] for p in frame]
        gif += bytes([bits]) + sub_blocks(lzw(indices, bits))
    gif += b"\x3b"
    return bytes(gif)


def write_preview(frames, path, scale=8, gap=8):
    width = len(frames) * (SIZE * scale + gap) + gap
    height = SIZE * scale + 2 * gap
    rows = []
    for y in range(height):
        row = bytearray(b"\x00")
        for x in range(width):
            cell, offset = divmod(x - gap, SIZE * scale + gap)
            fy = (y - gap) // scale
            colour = BAR
            if x >= gap and offset < SIZE * scale and 0 <= fy < SIZE and cell < len(frames):
                pixel = frames[cell][fy * SIZE + offset // scale]
                colour = BAR if pixel is None else quantise(pixel)
            row += bytes(colour)
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    pathlib.Path(path).write_bytes(png)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=pathlib.Path(__file__).with_name("lightning.gif"))
    parser.add_argument("--preview", help="also write the frames, enlarged, to this PNG file")
    parser.add_argument("--check", action="store_true", help="only compare with the GIF on disk")
    args = parser.parse_args()
    frames = [draw_frame(*settings) for settings in FRAMES]
    gif = encode_gif(frames)
    output = pathlib.Path(args.output)
    if args.check:
        if not output.is_file() or output.read_bytes() != gif:
            raise SystemExit(f"{output} is out of date: run {pathlib.Path(__file__).name}")
        return
    output.write_bytes(gif)
    if args.preview:
        write_preview(frames, args.preview)


if __name__ == "__main__":
    main()
