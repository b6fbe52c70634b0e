#!/usr/bin/env python3
"""Draws the program's images and writes them as PNG files and one ICO file.

The images are plain shapes described below, so the repository holds text and the build makes
the binary files: draw_icons.py <output folder>. Besides the resources it writes the image
pack (imgstr.bin) with the images the program looks up by name. Each shape is sampled 8 x 8
times per pixel for smooth edges. Only the standard library is used: the build machine needs
nothing else.
"""
import math
import os
import struct
import sys
import zlib

WHITE = (255, 255, 255)
GREY = (128, 128, 128)
BLUE = (0, 120, 215)
SAMPLES = 8


# Shapes: each is a function (x, y) -> bool in a 16-unit design square.
def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, outer, inner, start=0.0, end=360.0):
    """A ring, or with start and end (degrees, counter-clockwise from the right) an arc of it."""
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        if d > outer * outer or d < inner * inner:
            return False
        angle = math.degrees(math.atan2(cy - y, x - cx)) % 360.0
        return start <= angle <= end
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def frame(x0, y0, x1, y1, width):
    outer, inner = rect(x0, y0, x1, y1), rect(x0 + width, y0 + width, x1 - width, y1 - width)
    return lambda x, y: outer(x, y) and not inner(x, y)


def line(ax, ay, bx, by, r):
    """A stroke with round ends."""
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy

    def inside(x, y):
        t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length))
        px, py = ax + t * dx - x, ay + t * dy - y
        return px * px + py * py <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def rotated(points, angle, cx=8.0, cy=8.0):
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in points]


# Icons: lists of (shape, colour); a colour of None erases what lies below.
def left_arrow(colour):
    return [(polygon([(1.5, 8), (7.5, 2.5), (7.5, 13.5)]), colour), (rect(7, 6.4, 14.5, 9.6), colour)]


def right_arrow(colour):
    return [(polygon([(14.5, 8), (8.5, 2.5), (8.5, 13.5)]), colour), (rect(1.5, 6.4, 9, 9.6), colour)]


def circular_arrow():
    return [(ring(8, 8, 6.3, 4.5, 40, 340), WHITE), (polygon([(15.2, 4.2), (8.8, 5.2), (13.8, 9.4)]), WHITE)]


def grid():
    return [(frame(1.5, 1.5, 14.5, 14.5, 1.4), WHITE), (rect(7.3, 1.5, 8.7, 14.5), WHITE),
            (rect(1.5, 7.3, 14.5, 8.7), WHITE)]


def screen_with_address():
    shapes = [(frame(1, 2, 15, 12, 1.3), WHITE), (rect(7, 12, 9, 13.5), WHITE), (rect(4.5, 13.3, 11.5, 14.6), WHITE)]
    # An address: three numbers and the dots between them.
    for x0, x1 in ((3.3, 5.2), (6.9, 8.9), (10.6, 12.7)):
        shapes.append((rect(x0, 5.8, x1, 8.2), WHITE))
    for x in (6.05, 9.75):
        shapes.append((disc(x, 7.6, 0.55), WHITE))
    return shapes


def window_with_cross():
    return [(frame(1, 2, 15, 14, 1.2), WHITE), (rect(1, 2, 15, 5.2), WHITE),
            (line(5.6, 7.6, 10.4, 12, 0.8), WHITE), (line(10.4, 7.6, 5.6, 12, 0.8), WHITE)]


SPEAKER = polygon([(1.5, 5.8), (4.6, 5.8), (8.6, 2.2), (8.6, 13.8), (4.6, 10.2), (1.5, 10.2)])


def speaker_with_waves():
    return [(SPEAKER, WHITE), (ring(8.6, 8, 3.4, 2.2, 0, 55), WHITE), (ring(8.6, 8, 3.4, 2.2, 305, 360), WHITE),
            (ring(8.6, 8, 6.2, 5.0, 0, 55), WHITE), (ring(8.6, 8, 6.2, 5.0, 305, 360), WHITE)]


def speaker_struck_through():
    return [(SPEAKER, WHITE), (line(1.8, 1.8, 14.2, 14.2, 1.9), None), (line(1.8, 1.8, 14.2, 14.2, 0.85), WHITE)]


def four_way_arrows():
    head = [(8, 0.8), (5.2, 4.2), (10.8, 4.2)]
    shapes = [(rect(7.25, 3, 8.75, 13), WHITE), (rect(3, 7.25, 13, 8.75), WHITE)]
    for angle in (0, 90, 180, 270):
        shapes.append((polygon(rotated(head, angle)), WHITE))
    return shapes


def info():
    return [(ring(8, 8, 7.4, 6.0), WHITE), (disc(8, 4.9, 1.15), WHITE), (rect(7.1, 7, 8.9, 12.2), WHITE)]


def gear():
    shapes = [(disc(8, 8, 5.2), WHITE)]
    tooth = [(6.7, 0.8), (9.3, 0.8), (9.3, 4), (6.7, 4)]
    for k in range(8):
        shapes.append((polygon(rotated(tooth, 45 * k)), WHITE))
    shapes.append((disc(8, 8, 2.2), None))
    return shapes


def close_mark():
    return [(ring(8, 8, 7.4, 6.0), WHITE), (line(5.4, 5.4, 10.6, 10.6, 0.85), WHITE),
            (line(10.6, 5.4, 5.4, 10.6, 0.85), WHITE)]


def hover_disc():
    return [(disc(8, 8, 8), BLUE)]


def program_icon():
    corner = 3.0
    square = [(rect(corner, 0, 16 - corner, 16), BLUE), (rect(0, corner, 16, 16 - corner), BLUE)]
    for cx in (corner, 16 - corner):
        for cy in (corner, 16 - corner):
            square.append((disc(cx, cy, corner), BLUE))
    return square + [(ring(8, 8, 5.6, 3.8, 40, 320), WHITE), (disc(8, 8, 1.6), WHITE)]


# The settings tab's page list.
def ring_around_dot():
    return [(ring(8, 8, 7.2, 5.8), WHITE), (disc(8, 8, 2.6), WHITE)]


def magnifier():
    return [(ring(6.6, 6.6, 5.4, 3.9), WHITE), (line(10.4, 10.4, 14.4, 14.4, 1.35), WHITE)]


def tick_in_circle():
    return [(ring(8, 8, 7.4, 6.0), WHITE), (line(4.6, 8.3, 7.0, 10.7, 0.95), WHITE),
            (line(7.0, 10.7, 11.6, 5.5, 0.95), WHITE)]


def speedometer():
    shapes = [(ring(8, 10, 7.2, 5.8, 0, 180), WHITE), (disc(8, 10, 1.5), WHITE), (line(8, 10, 11.8, 5.2, 0.8), WHITE)]
    for angle in (30, 90, 150):
        a = math.radians(angle)
        shapes.append((line(8 + 4.0 * math.cos(a), 10 - 4.0 * math.sin(a), 8 + 5.2 * math.cos(a),
                            10 - 5.2 * math.sin(a), 0.5), WHITE))
    return shapes


def star_in_circle():
    points = []
    for k in range(10):
        r = 4.6 if k % 2 == 0 else 2.0
        a = math.radians(90 + 36 * k)
        points.append((8 + r * math.cos(a), 8.3 - r * math.sin(a)))
    return [(ring(8, 8, 7.4, 6.0), WHITE), (polygon(points), WHITE)]


def right_triangle():
    return [(polygon([(4.5, 2.5), (12.5, 8), (4.5, 13.5)]), WHITE)]


def branching_lines():
    return [(line(3, 14, 3, 2, 0.8), WHITE), (line(3, 9, 12.5, 4, 0.8), WHITE), (line(3, 12, 12.5, 12, 0.8), WHITE),
            (disc(13, 4, 1.8), WHITE), (disc(13, 12, 1.8), WHITE), (disc(3, 2.6, 1.8), WHITE)]


def split_sign():
    """The split rules: one road in, two out."""
    return [(line(8, 15, 8, 8.5, 0.9), WHITE), (line(8, 8.5, 3.6, 4.1, 0.9), WHITE), (line(8, 8.5, 12.4, 4.1, 0.9), WHITE),
            (polygon([(1.5, 2), (6.2, 2.6), (2.1, 6.7)]), WHITE), (polygon([(14.5, 2), (9.8, 2.6), (13.9, 6.7)]), WHITE)]


# Resource number -> (drawing, size in pixels).
PNG_ICONS = {
    136: (left_arrow(WHITE), 16),
    137: (right_arrow(WHITE), 16),
    145: (gear(), 16),
    148: (close_mark(), 16),
    159: (circular_arrow(), 16),
    179: (speaker_struck_through(), 16),
    182: (four_way_arrows(), 16),
    185: (window_with_cross(), 16),
    189: (hover_disc(), 24),
    196: (info(), 16),
    198: (grid(), 16),
    202: (screen_with_address(), 16),
    210: (speaker_with_waves(), 16),
    311: (left_arrow(GREY), 16),
    312: (right_arrow(GREY), 16),
    139: (branching_lines(), 16),
    168: (magnifier(), 16),
    205: (right_triangle(), 16),
    364: (ring_around_dot(), 16),
    366: (star_in_circle(), 16),
    376: (speedometer(), 16),
    378: (tick_in_circle(), 16),
}
# Image-pack name -> (drawing, size in pixels): the pack the program reads at start-up.
PACK_ICONS = {
    "PACIco": (split_sign(), 16),
}
PROGRAM_ICON_SIZES = (16, 32, 48)


def render(shapes, size):
    """RGBA rows, straight (not premultiplied) alpha."""
    scale = 16.0 / size
    step = 1.0 / SAMPLES
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            red = green = blue = alpha = 0
            for sy in range(SAMPLES):
                y = (py + (sy + 0.5) * step) * scale
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) * step) * scale
                    colour = None
                    for inside, paint in shapes:
                        if inside(x, y):
                            colour = paint
                    if colour is not None:
                        red += colour[0]
                        green += colour[1]
                        blue += colour[2]
                        alpha += 1
            if alpha == 0:
                row += bytes(4)
            else:
                row += bytes((red // alpha, green // alpha, blue // alpha, (alpha * 255 + SAMPLES * SAMPLES // 2) //
                              (SAMPLES * SAMPLES)))
        rows.append(bytes(row))
    return rows


def png_bytes(rows, size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib_bytes(rows, size):
    """An icon image as Windows keeps it: a bitmap header (height doubled), 32-bit rows bottom-up,
    then the 1-bit mask rows (set where transparent) for systems that ignore the alpha."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = bytearray()
    mask = bytearray()
    stride = ((size + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(stride)
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            colours += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colours) + bytes(mask)


def ico_bytes(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return directory + entries + data


def pack_bytes(entries):
    """The image pack: for each entry its name, then its PNG as hexadecimal text (upper case),
    each led by its length as four bytes, least significant first."""
    data = b""
    for name, image in sorted(entries.items()):
        for part in (name.encode("ascii"), image.hex().upper().encode("ascii")):
            data += struct.pack("<I", len(part)) + part
    return data


def write(path, data):
    # Whole or not at all: a build stopped halfway must not leave a cut image behind.
    with open(path + ".tmp", "wb") as out:
        out.write(data)
    os.replace(path + ".tmp", path)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: draw_icons.py <output folder>\n")
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for number, (shapes, size) in PNG_ICONS.items():
        write(os.path.join(folder, "icon_%d.png" % number), png_bytes(render(shapes, size), size))
    pack = {name: png_bytes(render(shapes, size), size) for name, (shapes, size) in PACK_ICONS.items()}
    write(os.path.join(folder, "imgstr.bin"), pack_bytes(pack))
    images = [(size, dib_bytes(render(program_icon(), size), size)) for size in PROGRAM_ICON_SIZES]
    write(os.path.join(folder, "program_108.ico"), ico_bytes(images))
    return 0


if __name__ == "__main__":
    sys.exit(main())
