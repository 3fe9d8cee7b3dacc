#!/usr/bin/env python3
"""Writes the small seed files of the fuzz corpus: BMP and PNG files of every
form the readers know (built here byte by byte) and JPEG files made with cjpeg."""
import os
import struct
import subprocess
import tempfile
import zlib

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


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(name, width, height, colour_type, bits, chunks=b"", interlaced=False, after=b"", idat_parts=1):
    """A PNG file of made-up samples, every row filtered differently."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]

    def row(y, xs):
        samples = [(x * 37 + y * 11 + c * 101) % (1 << bits) for x in xs for c in range(channels)]
        if bits == 16:
            return b"".join(struct.pack(">H", v * 0x0101 % 65536) for v in samples)
        packed, acc, used = bytearray(), 0, 0
        for v in samples:
            acc, used = acc << bits | v, used + bits
            if used == 8:
                packed.append(acc)
                acc, used = 0, 0
        if used:
            packed.append(acc << (8 - used))
        return bytes(packed)

    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    raw = b""
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if len(xs):
            raw += b"".join(bytes([y % 5]) + row(y, xs) for y in range(y0, height, dy))
    data = zlib.compress(raw)
    step = -(-len(data) // idat_parts)
    idat = b"".join(png_chunk(b"IDAT", data[i:i + step]) for i in range(0, len(data), step))
    header = struct.pack(">IIBBBBB", width, height, bits, colour_type, 0, 0, 1 if interlaced else 0)
    with open(os.path.join(HERE, "corpus", "png", name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + chunks + idat + after + png_chunk(b"IEND", b""))


def plte(n):
    return png_chunk(b"PLTE", bytes((i * 53 + c * 97) % 256 for i in range(n) for c in range(3)))


os.makedirs(os.path.join(HERE, "corpus", "png"), exist_ok=True)
for bits in (1, 2, 4, 8, 16):
    png("grey%d.png" % bits, 7, 5, 0, bits)
png("grey2-trns.png", 7, 5, 0, 2, png_chunk(b"tRNS", struct.pack(">H", 1)))
png("grey16-trns.png", 7, 5, 0, 16, png_chunk(b"tRNS", struct.pack(">H", 0x2525)))
png("ga8.png", 7, 5, 4, 8)
png("ga16.png", 7, 5, 4, 16)
png("rgb8.png", 7, 5, 2, 8)
png("rgb8-trns.png", 7, 5, 2, 8, png_chunk(b"tRNS", struct.pack(">HHH", 0, 101, 202)))
png("rgb16.png", 7, 5, 2, 16)
png("rgb16-trns.png", 7, 5, 2, 16, png_chunk(b"tRNS", struct.pack(">HHH", 0, 0x6565, 0xCACA)))
png("rgba8.png", 7, 5, 6, 8)
png("rgba16.png", 7, 5, 6, 16)
png("pal1-one-colour.png", 9, 3, 3, 1, plte(1))
png("pal2-trns.png", 7, 5, 3, 2, plte(4) + png_chunk(b"tRNS", bytes([0, 128])))
png("pal4-short.png", 7, 5, 3, 4, plte(5))
png("pal8-trns.png", 7, 5, 3, 8, plte(256) + png_chunk(b"tRNS", bytes(range(0, 256, 3))))
png("rgb8-adam7.png", 11, 9, 2, 8, interlaced=True)
png("pal4-adam7.png", 9, 11, 3, 4, plte(16), interlaced=True)
png("rgba16-adam7.png", 5, 3, 6, 16, interlaced=True)
text = png_chunk(b"tEXt", b"Comment\0plain") + png_chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"squeezed " * 9))
text += png_chunk(b"iTXt", b"Comment\0\0\0en\0\0international")
colour = png_chunk(b"gAMA", struct.pack(">I", 45455)) + png_chunk(b"sRGB", b"\0")
colour += png_chunk(b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000))
colour += png_chunk(b"iCCP", b"profile\0\0" + zlib.compress(bytes(132)))
png("chunks.png", 7, 5, 2, 8, colour + text, after=text, idat_parts=3)
# Shapes that must be refused cleanly, or read as Qt reads them: a picture of
# ten billion pixels behind a few bytes, and a file that lacks its last CRC.
with open(os.path.join(HERE, "corpus", "png", "huge-claim.png"), "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0)) +
            png_chunk(b"IDAT", zlib.compress(bytes(300001))) + png_chunk(b"IEND", b""))
png("no-final-crc.png", 7, 5, 2, 8)
with open(os.path.join(HERE, "corpus", "png", "no-final-crc.png"), "r+b") as f:
    f.truncate(os.path.getsize(f.name) - 4)
