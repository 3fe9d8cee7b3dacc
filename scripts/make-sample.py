#!/usr/bin/python3
"""Draws a colourful sample picture (a tiled wall under a sky) for the
README's screenshot. Usage: scripts/make-sample.py OUT.png"""
import sys
from PIL import Image, ImageDraw

W, H = 300, 253
img = Image.new("RGB", (W, H))
d = ImageDraw.Draw(img)
for y in range(H // 2):
    t = y / (H / 2)
    d.line([(0, y), (W, y)], fill=(int(90 + 100 * t), int(150 + 70 * t), 235))
for y in range(H // 2, H, 16):
    for x in range(-(y // 16 % 2) * 16, W, 32):
        shade = 150 + (x * 7 + y * 3) % 60
        d.rectangle([x, y, x + 30, y + 14], fill=(shade, 70 + (x + y) % 50, 50))
d.ellipse([260, 20, 320, 80], fill=(255, 220, 90))
for i, x in enumerate(range(20, 240, 44)):
    d.rectangle([x, 60 + i * 6, x + 30, H // 2], fill=(40 + i * 30, 120, 160 - i * 20))
img.save(sys.argv[1])
