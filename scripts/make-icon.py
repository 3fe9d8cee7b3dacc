#!/usr/bin/python3
"""Draws the program's icons: a checkered photo bulging under a round lens.

Writes, from the repository root:
- resources/wobblegon-256.png: the warp sampled at every pixel;
- resources/wobblegon-{16,24,32,48}.png: drawn on the pixel grid for each
  size, as sampling the warp at these sizes leaves stray pixels and a ragged
  ring: the ring is a whole-pixel band, the magnified cells have their edges
  on pixel boundaries, and only as many of them are drawn as the size can
  show (the thin cells at the rim give way to the ring first);
- resources/wobblegon.svg: the same picture as vector shapes, the cells inside
  the lens as the warp bends them.
"""
import math
from PIL import Image

BLUE = (40, 90, 170)
YELLOW = (245, 215, 90)
RING = (30, 30, 30)
LENS = 0.42  # the lens's radius as a share of the icon's size
SWELL = 1.6  # the magnification at the lens's centre is 1 + SWELL


def swell(d, radius):
    """How much the lens magnifies at distance d from its centre."""
    return 1.0 + SWELL * max(0.0, 1.0 - (d / radius) ** 2) if d < radius else 1.0


def render(size):
    img = Image.new("RGB", (size, size))
    px = img.load()
    c = (size - 1) / 2.0
    radius = size * LENS
    for y in range(size):
        for x in range(size):
            dx, dy = x - c, y - c
            d = math.hypot(dx, dy)
            # Inside the lens the grid is sampled closer to the centre: a bulge.
            f = swell(d, radius)
            sx, sy = dx / f + c, dy / f + c
            cell = size / 8.0
            dark = (int(sx // cell) + int(sy // cell)) % 2 == 0
            colour = BLUE if dark else YELLOW
            if abs(d - radius) < max(1.0, size / 40.0):
                colour = RING
            px[x, y] = colour
    return img


# Per size: the ring, as the band of pixels whose centres lie between two
# radii; how many magnified cells each quarter of the lens shows along an axis
# (the rest of the lens continues the last one, as the thin cells at the rim
# would only be stray pixels); and how far from an axis the cells' edges bend
# with the warp before they run straight: the central cells' corners drawn in
# where the size has pixels to show it, straight edges where it has not.
PIXEL_DESIGNS = {
    16: dict(ring=(5.8, 7.0), cells=2, bend=0.0),
    24: dict(ring=(8.6, 10.4), cells=2, bend=5.2),
    32: dict(ring=(12.2, 14.3), cells=2, bend=7.0),
    48: dict(ring=(18.5, 21.4), cells=2, bend=10.5),
}


def pixel_icon(size, ring, cells, bend):
    cell = size // 8
    radius = size * LENS
    inner, outer = ring
    img = Image.new("P", (size, size))
    img.putpalette([*BLUE, *YELLOW, *RING])
    px = img.load()
    half = size / 2.0

    def source(along, across):
        """The source offset along one axis of the point the lens shows here."""
        across = min(max(across, -bend), bend)
        return along / swell(math.hypot(along, across), radius)

    for y in range(size):
        for x in range(size):
            # Offsets of the pixel's centre from the icon's centre, which lies
            # on a pixel corner and on a corner of four cells.
            dx, dy = x + 0.5 - half, y + 0.5 - half
            d = math.hypot(dx, dy)
            if inner <= d < outer:
                px[x, y] = 2
                continue
            if d < inner:
                i = min(max(math.floor(source(dx, dy) / cell), -cells), cells - 1)
                j = min(max(math.floor(source(dy, dx) / cell), -cells), cells - 1)
            else:
                i, j = math.floor(dx / cell), math.floor(dy / cell)
            px[x, y] = 0 if (i + j) % 2 == 0 else 1
    return img


def outward(s, radius):
    """The output distance from the centre that the lens shows source distance s at."""
    if s >= radius:
        return s
    lo, hi = 0.0, radius
    for _ in range(50):
        mid = (lo + hi) / 2
        if mid / swell(mid, radius) < s:
            lo = mid
        else:
            hi = mid
    return lo


def svg(size=256, steps=12):
    """The icon as vector shapes in a size x size box."""
    cell = size / 8
    half = size / 2
    radius = size * LENS
    width = size / 20

    def hex_colour(rgb):
        return "#%02x%02x%02x" % rgb

    def square(i, j):
        x, y = i * cell, j * cell
        return "M%g %gh%gv%gh-%gz" % (x, y, cell, cell, cell)

    def bent_square(i, j):
        corners = [(i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)]
        points = []
        for (ax, ay), (bx, by) in zip(corners, corners[1:] + corners[:1]):
            for k in range(steps):
                t = k / steps
                sx, sy = (ax + (bx - ax) * t) * cell - half, (ay + (by - ay) * t) * cell - half
                s = math.hypot(sx, sy)
                scale = outward(s, radius) / s if s > 0 else 1.0
                points.append("%.1f %.1f" % (half + sx * scale, half + sy * scale))
        return "M" + "L".join(points) + "z"

    blue_cells = [(i, j) for i in range(8) for j in range(8) if (i + j) % 2 == 0]
    flat = "".join(square(i, j) for i, j in blue_cells)
    bent = "".join(bent_square(i, j) for i, j in blue_cells)
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 {size} {size}">
  <defs>
    <clipPath id="lens">
      <circle cx="{half:g}" cy="{half:g}" r="{radius:g}"/>
    </clipPath>
  </defs>
  <rect width="{size}" height="{size}" fill="{hex_colour(YELLOW)}"/>
  <path fill="{hex_colour(BLUE)}" d="{flat}"/>
  <g clip-path="url(#lens)">
    <rect width="{size}" height="{size}" fill="{hex_colour(YELLOW)}"/>
    <path fill="{hex_colour(BLUE)}" d="{bent}"/>
  </g>
  <circle cx="{half:g}" cy="{half:g}" r="{radius:g}" fill="none" stroke="{hex_colour(RING)}" stroke-width="{width:g}"/>
</svg>
"""


if __name__ == "__main__":
    render(256).save("resources/wobblegon-256.png")
    for size, design in PIXEL_DESIGNS.items():
        pixel_icon(size, **design).save("resources/wobblegon-%d.png" % size, optimize=True)
    with open("resources/wobblegon.svg", "w", encoding="utf-8") as out:
        out.write(svg())
