#!/usr/bin/python3
"""Draws the program's icon: a checkered photo bulging under a round lens.

Writes resources/wobblegon-32.png (32 x 32, 16 colours) and
resources/wobblegon-256.png (for the desktop entry). Run from the repository root.
"""
import math
from PIL import Image


def render(size):
    img = Image.new("RGB", (size, size))
    px = img.load()
    c = (size - 1) / 2.0
    radius = size * 0.42
    for y in range(size):
        for x in range(size):
            dx, dy = x - c, y - c
            d = math.hypot(dx, dy)
            # Inside the lens the grid is sampled closer to the centre: a bulge.
            f = 1.0 + 1.6 * max(0.0, 1.0 - (d / radius) ** 2) if d < radius else 1.0
            sx, sy = dx / f + c, dy / f + c
            cell = size / 8.0
            dark = (int(sx // cell) + int(sy // cell)) % 2 == 0
            colour = (40, 90, 170) if dark else (245, 215, 90)
            if abs(d - radius) < max(1.0, size / 40.0):
                colour = (30, 30, 30)
            px[x, y] = colour
    return img


if __name__ == "__main__":
    render(256).save("resources/wobblegon-256.png")
    render(32).quantize(colors=16).convert("RGB").quantize(colors=16).save("resources/wobblegon-32.png")
