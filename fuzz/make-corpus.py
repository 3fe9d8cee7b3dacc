#!/usr/bin/env python3
"""Writes the small seed files of the fuzz corpus: BMP files of every form the
reader knows (built here byte by byte) and JPEG files made with cjpeg."""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def bmp(name, width, height, bits, compression=0, palette=b"", masks=b"", pixels=b"", header=40, colours=0,
        image_size=None):
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bits, compression,
                           len(pixels) if image_size is None else image_size, 0, 0, colours, 0)
        info += masks if header > 40 else b""
        info = info.ljust(header, b"\0")
        if header == 40:
            info += masks
    offset = 14 + len(info) + len(palette)
    data = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels
    with open(os.path.join(HERE, "corpus", "bmp", name), "wb") as f:
        f.write(data)


def pal(n):
    return b"".join(bytes([i * 40 % 256, i * 90 % 256, i * 20 % 256, 0]) for i in range(n))


bmp("pal1.bmp", 9, 2, 1, palette=pal(2), pixels=bytes([0xA5, 0x80, 0, 0, 0x5A, 0x00, 0, 0]))
bmp("pal4.bmp", 3, 2, 4, palette=pal(16), pixels=bytes([0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0]))
bmp("pal8.bmp", 3, -2, 8, palette=pal(4), colours=4, pixels=bytes([0, 1, 2, 0, 3, 2, 1, 0]))
bmp("rle8.bmp", 4, 3, 8, compression=1, palette=pal(4), colours=4,
    pixels=bytes([2, 1, 0, 3, 1, 2, 3, 0, 0, 0, 2, 1, 1, 0, 0, 1]))
bmp("rle4.bmp", 5, 2, 4, compression=2, palette=pal(16),
    pixels=bytes([3, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1]))
bmp("rgb16.bmp", 2, 1, 16, pixels=bytes([0x1F, 0x7C, 0xE0, 0x03]))
bmp("bf16.bmp", 2, 1, 16, compression=3, masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F),
    pixels=bytes([0x1F, 0xF8, 0xE0, 0x07]))
bmp("bf32v4.bmp", 1, 1, 32, compression=3, header=108,
    masks=struct.pack("<III", 0xFF000000, 0xFF0000, 0xFF00), pixels=bytes([0, 1, 2, 3]))
bmp("rgb24.bmp", 2, 2, 24, pixels=bytes(range(16)))
bmp("core.bmp", 2, 1, 8, header=12, palette=b"".join(bytes([i, 255 - i, i // 2]) for i in range(256)),
    pixels=bytes([7, 200, 0, 0]))
# Shapes that once went wrong: an image-size field without the row padding,
# an OS/2 colour table shorter than 256 entries, a header claiming a row of
# a billion pixels with no pixel bytes at all.
bmp("short-image-size.bmp", 3, 2, 24, pixels=bytes(range(24)), image_size=18)
bmp("core-short-table.bmp", 3, 2, 8, header=12, palette=b"".join(bytes([i, 255 - i, i // 2]) for i in range(252)),
    pixels=bytes([0, 251, 5, 0, 1, 2, 3, 0]))
bmp("billion-wide.bmp", 1000000000, 1, 24)


def progressive_grey(name, width, height, empty_scans):
    """A progressive greyscale file whose scans carry no data: a DC scan, then
    the same AC band again and again, each scan walking every block."""
    dqt = b"\xff\xdb\x00\x43\x00" + bytes([1] * 64)
    sof = b"\xff\xc2\x00\x0b\x08" + struct.pack(">HH", height, width) + b"\x01\x01\x11\x00"
    one_code = bytes([1] + [0] * 15) + b"\x00"  # a single 1-bit code for symbol 0
    dht = b"\xff\xc4\x00\x14\x00" + one_code + b"\xff\xc4\x00\x14\x10" + one_code
    dc = b"\xff\xda\x00\x08\x01\x01\x00\x00\x00\x00"
    ac = b"\xff\xda\x00\x08\x01\x01\x00\x01\x3f\x00"
    with open(os.path.join(HERE, "corpus", "jpeg", name), "wb") as f:
        f.write(b"\xff\xd8" + dqt + sof + dht + dc + ac * empty_scans + b"\xff\xd9")


progressive_grey("empty-scans.jpg", 64, 48, 300)
progressive_grey("huge-empty-scans.jpg", 8000, 8000, 50)

with tempfile.TemporaryDirectory() as tmp:
    ppm = os.path.join(tmp, "in.ppm")
    w, h = 19, 13
    with open(ppm, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (w, h))
        f.write(bytes((x * 13 + y * 7 + c * 50) % 256 for y in range(h) for x in range(w) for c in range(3)))
    for name, flags in [("base.jpg", []), ("prog.jpg", ["-progressive"]), ("grey.jpg", ["-grayscale"]),
                        ("restart.jpg", ["-restart", "1"]), ("h2v1.jpg", ["-sample", "2x1"]),
                        ("h1v1.jpg", ["-sample", "1x1"]), ("arith.jpg", ["-arithmetic"])]:
        out = os.path.join(HERE, "corpus", "jpeg", name)
        subprocess.run(["cjpeg", "-quality", "50", *flags, "-outfile", out, ppm], check=True)

# cjpeg cannot write CMYK: a tiny libjpeg client makes an Adobe CMYK file.
CMYK_WRITER = r"""
#include <stdio.h>
#include <jpeglib.h>
int main(int argc, char **argv) {
    struct jpeg_compress_struct c; struct jpeg_error_mgr e;
    FILE *out = fopen(argv[1], "wb");
    c.err = jpeg_std_error(&e); jpeg_create_compress(&c); jpeg_stdio_dest(&c, out);
    c.image_width = 9; c.image_height = 7; c.input_components = 4; c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c); jpeg_set_quality(&c, 50, TRUE); jpeg_start_compress(&c, TRUE);
    JSAMPLE row[9 * 4];
    while (c.next_scanline < c.image_height) {
        for (int i = 0; i < 9 * 4; i++) row[i] = (JSAMPLE)(i * 29 + c.next_scanline * 41);
        JSAMPROW rows[1] = {row}; jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c); jpeg_destroy_compress(&c); fclose(out); return 0;
}
"""
with tempfile.TemporaryDirectory() as tmp:
    source = os.path.join(tmp, "cmyk.c")
    with open(source, "w") as f:
        f.write(CMYK_WRITER)
    subprocess.run(["cc", source, "-ljpeg", "-o", os.path.join(tmp, "cmyk")], check=True)
    subprocess.run([os.path.join(tmp, "cmyk"), os.path.join(HERE, "corpus", "jpeg", "cmyk.jpg")], check=True)
