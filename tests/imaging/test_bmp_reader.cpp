// The BMP reader on small hand-built files, one per form and rule, and on
// every way a file can be refused.
#include "CodecTestSupport.h"
#include "imaging/codecs/BmpCodec.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace codec_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put(Bytes& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The fields of a BMP file; build() lays them out as a reader expects them.
struct Bmp {
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t coloursUsed = 0;
    Bytes masks;  // inside a header longer than 40 bytes, else after it
    Bytes palette;  // already in the entry size of the header form
    Bytes gap;  // bytes between the colour table and the pixels
    Bytes pixels;
    std::optional<std::uint32_t> offset;  // default: where the pixels start

    Bytes build() const {
        Bytes info;
        put(info, headerSize, 4);
        if (headerSize == 12) {
            put(info, static_cast<std::uint32_t>(width), 2);
            put(info, static_cast<std::uint32_t>(height), 2);
            put(info, planes, 2);
            put(info, bits, 2);
        } else {
            put(info, static_cast<std::uint32_t>(width), 4);
            put(info, static_cast<std::uint32_t>(height), 4);
            put(info, planes, 2);
            put(info, bits, 2);
            put(info, compression, 4);
            put(info, imageSize, 4);
            put(info, 0, 8);
            put(info, coloursUsed, 4);
            put(info, 0, 4);
            if (headerSize > 40) info.insert(info.end(), masks.begin(), masks.end());
            info.resize(headerSize, 0);
            if (headerSize == 40) info.insert(info.end(), masks.begin(), masks.end());
        }
        const std::uint32_t start = static_cast<std::uint32_t>(14 + info.size() + palette.size() + gap.size());
        Bytes file = {'B', 'M'};
        put(file, static_cast<std::uint32_t>(start + pixels.size()), 4);
        put(file, 0, 4);
        put(file, offset.value_or(start), 4);
        for (const Bytes* part : {static_cast<const Bytes*>(&info), &palette, &gap, &pixels})
            file.insert(file.end(), part->begin(), part->end());
        return file;
    }
};

Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes b;
    for (std::uint32_t v : values) put(b, v, 4);
    return b;
}

// A colour table of 4-byte entries: entry i is (r, g, b) = (i, 100 + i, 200 + i) mod 256.
Bytes palette(int entries, int entrySize = 4) {
    Bytes b;
    for (int i = 0; i < entries; ++i) {
        b.insert(
            b.end(),
            {static_cast<std::uint8_t>(200 + i), static_cast<std::uint8_t>(100 + i), static_cast<std::uint8_t>(i)});
        if (entrySize == 4) b.push_back(0xEE);
    }
    return b;
}
Rgb entry(int i) {
    return {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(100 + i), static_cast<std::uint8_t>(200 + i)};
}

struct Case {
    std::string name;
    Bmp bmp;
    int width, height;
    std::vector<Rgb> pixels;  // top row first
};

constexpr Rgb kBlack{0, 0, 0};

std::vector<Case> cases() {
    std::vector<Case> c;
    {
        Bmp b;  // 2 × 2, bottom row first, each row padded to 8 bytes
        b.width = 2, b.height = 2;
        b.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
        c.push_back({"rgb24 bottom-up", b, 2, 2, {{9, 8, 7}, {12, 11, 10}, {3, 2, 1}, {6, 5, 4}}});
    }
    {
        Bmp b;
        b.width = 1, b.height = -2;
        b.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
        c.push_back({"rgb24 top-down", b, 1, 2, {{3, 2, 1}, {6, 5, 4}}});
    }
    {
        Bmp b;  // 1 bit: 10 pixels, most significant bit first
        b.width = 10, b.bits = 1, b.palette = palette(2);
        b.pixels = {0b10110000, 0b01000000, 0, 0};
        c.push_back(
            {"pal1",
             b,
             10,
             1,
             {entry(1), entry(0), entry(1), entry(1), entry(0), entry(0), entry(0), entry(0), entry(0), entry(1)}});
    }
    {
        Bmp b;
        b.width = 3, b.bits = 4, b.palette = palette(16);
        b.pixels = {0x1F, 0x70, 0, 0};
        c.push_back({"pal4", b, 3, 1, {entry(1), entry(15), entry(7)}});
    }
    {
        Bmp b;  // colours-used 3: the pixels follow 3 entries
        b.width = 3, b.bits = 8, b.coloursUsed = 3, b.palette = palette(3);
        b.pixels = {2, 0, 1, 0};
        c.push_back({"pal8 with colours used", b, 3, 1, {entry(2), entry(0), entry(1)}});
    }
    {
        Bmp b;  // indexes past the table's end take black
        b.width = 2, b.bits = 8, b.coloursUsed = 2, b.palette = palette(2);
        b.pixels = {1, 200, 0, 0};
        c.push_back({"pal8 index beyond table", b, 2, 1, {entry(1), kBlack}});
    }
    {
        Bmp b;  // OS/2 core header: 16-bit sizes, 3-byte entries
        b.headerSize = 12, b.width = 2, b.bits = 4, b.palette = palette(16, 3);
        b.pixels = {0x3A, 0, 0, 0};
        c.push_back({"core header", b, 2, 1, {entry(3), entry(10)}});
    }
    {
        Bmp b;  // a 300-entry table: the first 256 are kept, the pixels follow all 300
        b.width = 2, b.bits = 8, b.coloursUsed = 300, b.palette = palette(300);
        b.pixels = {255, 7, 0, 0};
        c.push_back({"oversized colour table", b, 2, 1, {entry(255), entry(7)}});
    }
    {
        Bmp b;  // 24 bits with a colour table that the pixels do not use
        b.width = 1, b.coloursUsed = 2, b.palette = palette(2);
        b.pixels = {1, 2, 3, 0};
        c.push_back({"rgb24 with colour table", b, 1, 1, {{3, 2, 1}}});
    }
    {
        Bmp b;  // 5-5-5, blue in the low bits; 5 bits widen by repeating their top bits
        b.width = 4, b.bits = 16;
        put(b.pixels, 0x7FFF, 2), put(b.pixels, 0x001F, 2), put(b.pixels, 0x0001 | 0x0020 | 0x4000, 2),
            put(b.pixels, 0x8000, 2);
        c.push_back({"rgb16 5-5-5", b, 4, 1, {{255, 255, 255}, {0, 0, 255}, {132, 8, 8}, kBlack}});
    }
    {
        Bmp b;  // 5-6-5 masks after a 40-byte header
        b.width = 2, b.bits = 16, b.compression = 3, b.masks = words({0xF800, 0x07E0, 0x001F});
        put(b.pixels, 0xFFFF, 2), put(b.pixels, (1u << 11) | (1u << 5) | 16u, 2);
        c.push_back({"bitfields 5-6-5", b, 2, 1, {{255, 255, 255}, {8, 4, 132}}});
    }
    {
        Bmp b;  // 32 bits, masks inside a version 4 header; 10-bit channels keep their top 8 bits
        b.headerSize = 108, b.width = 1, b.bits = 32, b.compression = 3;
        b.masks = words({0x3FF00000, 0x000FFC00, 0x000003FF});
        put(b.pixels, (0x3FFu << 20) | (0x200u << 10) | 0x0FFu, 4);
        c.push_back({"bitfields 10-10-10 in v4 header", b, 1, 1, {{255, 128, 63}}});
    }
    {
        Bmp b;  // 32 bits without masks: blue, green, red, and an ignored top byte
        b.width = 1, b.bits = 32, b.pixels = {10, 20, 30, 99};
        c.push_back({"rgb32", b, 1, 1, {{30, 20, 10}}});
    }
    {
        Bmp b;  // a version 5 header with BI_RGB: its masks are ignored
        b.headerSize = 124, b.width = 1, b.bits = 16, b.masks = words({0x1F, 0x3E0, 0x7C00});
        put(b.pixels, 0x7C00, 2), put(b.pixels, 0, 2);
        c.push_back({"v5 header, default 5-5-5", b, 1, 1, {{255, 0, 0}}});
    }
    {
        Bmp b;  // the pixel data end early: the missing bytes count as 0
        b.width = 2, b.height = 2, b.pixels = {9, 9, 9};
        c.push_back({"rgb24 short pixel data", b, 2, 2, {kBlack, kBlack, {9, 9, 9}, kBlack}});
    }
    {
        // Indexed pixels that end inside the first row: the missing ones, and
        // every row after, take colour 0 of the table (not black).
        Bmp b;
        b.width = 3, b.height = 3, b.bits = 8, b.coloursUsed = 4, b.palette = palette(4), b.pixels = {1, 2};
        c.push_back({"pal8 short pixel data",
                     b,
                     3,
                     3,
                     {entry(0), entry(0), entry(0), entry(0), entry(0), entry(0), entry(1), entry(2), entry(0)}});
    }
    {
        Bmp b;  // uncompressed rows run for rows × row length, whatever the image-size field says
        b.width = 1, b.height = 2, b.imageSize = 4, b.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
        c.push_back({"image size shorter than rows", b, 1, 2, {{6, 5, 4}, {3, 2, 1}}});
    }
    {
        Bmp b;  // an image-size field without the row padding (3 × 3 × 2 = 18, not 24)
        b.width = 3, b.height = 2, b.imageSize = 18;
        b.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
        c.push_back({"image size without row padding",
                     b,
                     3,
                     2,
                     {{13, 12, 11}, {16, 15, 14}, {19, 18, 17}, {3, 2, 1}, {6, 5, 4}, {9, 8, 7}}});
    }
    {
        Bmp b;  // run-length data stop at the image-size field: the second run is not read
        b.width = 2, b.height = 2, b.bits = 8, b.compression = 1, b.coloursUsed = 4, b.palette = palette(4);
        b.pixels = {2, 1, 0, 0, 2, 3, 0, 1};
        b.imageSize = 4;
        c.push_back({"rle8 bounded by image size", b, 2, 2, {entry(0), entry(0), entry(1), entry(1)}});
    }
    {
        // An OS/2 file with 252 colours: the pixel offset right after them
        // ends the table, and the pixels are read from there.
        Bmp b;
        b.headerSize = 12, b.width = 3, b.height = 3, b.bits = 8, b.palette = palette(252, 3);
        b.pixels = {0, 251, 5, 0, 1, 2, 3, 0, 250, 249, 248, 0};
        c.push_back(
            {"core header with a short colour table",
             b,
             3,
             3,
             {entry(250), entry(249), entry(248), entry(1), entry(2), entry(3), entry(0), entry(251), entry(5)}});
    }
    {
        // An OS/2 file whose pixel offset lies before the colour table's end
        // and not on an entry's boundary: 100 whole entries, then the pixels.
        Bmp b;
        b.headerSize = 12, b.width = 2, b.height = 1, b.bits = 8, b.palette = palette(100, 3);
        b.palette.push_back(0xAA);
        b.offset = 14 + 12 + 301;
        b.pixels = {99, 1, 0, 0};
        Bytes tail(512, 0);  // enough bytes after the pixels for a full 256-entry table
        b.pixels.insert(b.pixels.end(), tail.begin(), tail.end());
        c.push_back({"core header, offset inside the colour table", b, 2, 1, {entry(99), entry(1)}});
    }
    {
        Bmp b;  // a gap before the pixels, with the offset pointing past it
        b.width = 1, b.gap = {0xAA, 0xAA, 0xAA, 0xAA}, b.pixels = {1, 2, 3, 0};
        c.push_back({"offset past a gap", b, 1, 1, {{3, 2, 1}}});
    }
    {
        Bmp b;  // an offset inside the colour table is not believed
        b.width = 1, b.bits = 8, b.coloursUsed = 2, b.palette = palette(2), b.pixels = {1, 0, 0, 0};
        b.offset = 14 + 40 + 4;
        c.push_back({"offset inside colour table", b, 1, 1, {entry(1)}});
    }
    {
        Bmp b;  // an offset past the file's end is not believed
        b.width = 1, b.pixels = {1, 2, 3, 0};
        b.offset = 1000;
        c.push_back({"offset past end of file", b, 1, 1, {{3, 2, 1}}});
    }
    {
        // RLE8 over 4 × 3, bottom row first: a run of 3, end of line; an
        // absolute run of 3 (padded to even) then end of line; delta (1, 0),
        // one pixel, end of picture. Skipped pixels take entry 0.
        Bmp b;
        b.width = 4, b.height = 3, b.bits = 8, b.compression = 1, b.coloursUsed = 4, b.palette = palette(4);
        b.pixels = {3, 2, 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 0, 1, 3, 0, 1};
        b.imageSize = static_cast<std::uint32_t>(b.pixels.size());
        c.push_back({"rle8",
                     b,
                     4,
                     3,
                     {entry(0), entry(3), entry(0), entry(0), entry(1), entry(2), entry(3), entry(0), entry(2),
                      entry(2), entry(2), entry(0)}});
    }
    {
        // RLE4 over 5 × 2: a run of 5 alternating 1 and 2, end of line; an
        // absolute run of 3 nibbles (2 bytes, already even) then a run
        // that passes the row's end and is clipped; end of picture.
        Bmp b;
        b.width = 5, b.height = 2, b.bits = 4, b.compression = 2, b.palette = palette(16);
        b.pixels = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 9, 0x77, 0, 1};
        b.imageSize = static_cast<std::uint32_t>(b.pixels.size());
        c.push_back(
            {"rle4",
             b,
             5,
             2,
             {entry(3), entry(4), entry(5), entry(7), entry(7), entry(1), entry(2), entry(1), entry(2), entry(1)}});
    }
    {
        // RLE8 absolute run of odd length 5 with its pad byte, in a top-down file.
        Bmp b;
        b.width = 6, b.height = -1, b.bits = 8, b.compression = 1, b.coloursUsed = 8, b.palette = palette(8);
        b.pixels = {0, 5, 1, 2, 3, 4, 5, 0xFF, 1, 6, 0, 1};
        b.imageSize = static_cast<std::uint32_t>(b.pixels.size());
        c.push_back({"rle8 odd absolute run", b, 6, 1, {entry(1), entry(2), entry(3), entry(4), entry(5), entry(6)}});
    }
    {
        // Run-length data running past the picture's last row and a delta
        // beyond it are clipped; data ending without end of picture leave
        // the rest at entry 0.
        Bmp b;
        b.width = 2, b.height = 1, b.bits = 8, b.compression = 1, b.coloursUsed = 4, b.palette = palette(4);
        b.pixels = {1, 3, 0, 0, 200, 2, 0, 2, 5, 9, 4, 1};
        b.imageSize = static_cast<std::uint32_t>(b.pixels.size());
        c.push_back({"rle8 past the picture", b, 2, 1, {entry(3), entry(0)}});
    }
    return c;
}

TEST(BmpReader, DecodesEachForm) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Bitmap picture = readBmp(c.bmp.build());
        ASSERT_EQ(picture.width(), c.width);
        ASSERT_EQ(picture.height(), c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const Rgb want = c.pixels[static_cast<std::size_t>(y * c.width + x)];
                const Rgb got = pixelAt(picture, x, y);
                EXPECT_EQ(got, want) << "at (" << x << ", " << y << "): " << int(got.r) << "," << int(got.g) << ","
                                     << int(got.b) << " instead of " << int(want.r) << "," << int(want.g) << ","
                                     << int(want.b);
            }
    }
}

// Headers that promise far more pixels than the file holds: the reader
// allocates only the picture and reads the missing bytes as 0.
TEST(BmpReader, HeaderOnlyFileGivesBlackPicture) {
    Bmp b;
    b.width = 1500, b.height = 1000, b.imageSize = 0xFFFFFFFF;
    const Bitmap picture = readBmp(b.build());
    ASSERT_EQ(picture.width(), 1500);
    ASSERT_EQ(picture.height(), 1000);
    for (const auto& [x, y] : {std::pair{0, 0}, {1499, 0}, {750, 500}, {0, 999}, {1499, 999}})
        EXPECT_EQ(pixelAt(picture, x, y), kBlack);

    Bmp rle;  // run-length data that end at once: every pixel is colour 0
    rle.width = 700, rle.height = 300, rle.bits = 4, rle.compression = 2, rle.palette = palette(16);
    rle.imageSize = 0x7FFFFFFF;
    const Bitmap expanded = readBmp(rle.build());
    EXPECT_EQ(pixelAt(expanded, 699, 0), entry(0));
    EXPECT_EQ(pixelAt(expanded, 0, 299), entry(0));
}

struct Refusal {
    std::string name;
    Bytes file;
    ErrorKind kind;
};

std::vector<Refusal> refusals() {
    constexpr ErrorKind kNotValid = ErrorKind::BitmapNotValid;
    constexpr ErrorKind kReadError = ErrorKind::StreamRead;
    std::vector<Refusal> r;
    auto with = [](auto change) {
        Bmp b;
        b.pixels = {1, 2, 3, 0};
        change(b);
        return b.build();
    };
    Bytes notBm = with([](Bmp&) {});
    notBm[1] = 'A';
    r.push_back({"type not BM", notBm, kNotValid});
    r.push_back({"empty file", Bytes{}, kNotValid});
    r.push_back({"inside file header", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, kReadError});
    Bytes shortHeader = with([](Bmp&) {});
    shortHeader[1] = 'M';
    r.push_back({"ends inside info header", Bytes(shortHeader.begin(), shortHeader.begin() + 40), kNotValid});
    r.push_back({"planes 2", with([](Bmp& b) { b.planes = 2; }), kNotValid});
    r.push_back({"planes 2 in core header", with([](Bmp& b) { b.headerSize = 12, b.planes = 2; }), kNotValid});
    r.push_back({"2 bits a pixel", with([](Bmp& b) { b.bits = 2; }), kNotValid});
    r.push_back({"BI_JPEG", with([](Bmp& b) { b.compression = 4; }), kNotValid});
    r.push_back({"RLE8 at 4 bits", with([](Bmp& b) { b.bits = 4, b.compression = 1; }), kNotValid});
    r.push_back({"bit fields at 24 bits", with([](Bmp& b) { b.compression = 3; }), kNotValid});
    r.push_back({"header of 20 bytes", with([](Bmp& b) { b.headerSize = 20; }), kNotValid});
    Bytes hugeHeader = with([](Bmp&) {});
    hugeHeader[14] = hugeHeader[15] = hugeHeader[16] = hugeHeader[17] = 0xFF;
    r.push_back({"header size 4 GiB", hugeHeader, kNotValid});
    r.push_back({"width 0", with([](Bmp& b) { b.width = 0; }), kNotValid});
    r.push_back({"height 0", with([](Bmp& b) { b.height = 0; }), kNotValid});
    r.push_back({"negative width", with([](Bmp& b) { b.width = -3; }), kNotValid});
    r.push_back({"lowest height", with([](Bmp& b) { b.height = INT32_MIN; }), kNotValid});
    r.push_back({"ends inside masks", with([](Bmp& b) {
                     b.bits = 16, b.compression = 3, b.masks = {1, 2, 3}, b.pixels = {};
                 }),
                 kReadError});
    r.push_back({"ends inside colour table", with([](Bmp& b) { b.bits = 8, b.palette = palette(10), b.pixels = {}; }),
                 kReadError});
    r.push_back({"colours used 4 billion", with([](Bmp& b) { b.bits = 8, b.coloursUsed = 0xFFFFFFFF; }), kReadError});
    r.push_back({"picture beyond the bitmap cap", with([](Bmp& b) { b.width = 2000000000, b.height = 2000000000; }),
                 ErrorKind::OutOfResources});
    return r;
}

TEST(BmpReader, RefusesWithTheRightKindOfError) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        EXPECT_THAT([&] { readBmp(r.file); }, throwsError(r.kind));
    }
}

}  // namespace
