// The PNG reader against what pasting a PNG always gave: Qt's own reading of
// the same bytes (QImage::loadFromData), then the conversion to a bitmap
// over white (bitmapFromImage). Files of every colour type, bit depth,
// palette and transparency, interlaced or not, are written here with
// libpng's writer; damaged files must fail exactly where Qt's reading fails.
#include "CodecTestSupport.h"
#include "imaging/ImageConversion.h"
#include "imaging/MemoryBudgetForTests.h"
#include "imaging/WorkProgress.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/PngCodec.h"
#include "imaging/codecs/PngReading.h"
#include "imaging/codecs/PngRows.h"
#include "imaging/codecs/PngStreamDecoder.h"
#include "support/Errors.h"
#include "support/Pictures.h"
#include "support/ProgressRecorder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using codec_test::firstDifference;

// A PNG file to write: its header, palette and transparency, any further
// chunks, and every sample row by row (palette indexes for palettes).
struct PngSpec {
    int width = 1, height = 1;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlphas;
    bool keyed = false;  // a tRNS colour (or grey) key
    png_color_16 key{};
    std::function<void(png_structp, png_infop)> chunks;
    std::vector<std::uint16_t> samples;  // none: every sample is `fill`
    std::uint16_t fill = 0;
    int filters = 0;  // PNG_FILTER_… flags the writer may choose from (0: its own choice)
    std::size_t idatBytes = 0;  // the writer's IDAT chunk size (0: its own)
    std::function<void(png_structp, png_infop)> chunksAfterImage;
};

int channelsOf(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// One row's samples as the file stores them: packed below 8 bits,
// big-endian at 16.
void packRow(const PngSpec& s, int y, png_bytep row) {
    const std::size_t count = static_cast<std::size_t>(s.width) * channelsOf(s.colourType);
    if (s.samples.empty() && s.bitDepth == 8) {
        std::memset(row, s.fill, count);
        return;
    }
    std::memset(row, 0, (count * s.bitDepth + 7) / 8);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t v = s.samples.empty() ? s.fill : s.samples[count * y + i];
        if (s.bitDepth == 16) {
            row[2 * i] = static_cast<png_byte>(v >> 8);
            row[2 * i + 1] = static_cast<png_byte>(v);
        } else {
            const std::size_t bit = i * s.bitDepth;
            row[bit / 8] |= static_cast<png_byte>(v << (8 - s.bitDepth - bit % 8));
        }
    }
}

void append(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void quiet(png_structp, png_const_charp) {}
[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// No C++ object with a destructor lives here: libpng's errors jump back.
bool writeRows(png_structp png, png_infop info, const PngSpec& s, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    // Palette indexes beyond the palette are written on purpose, and rows
    // wider than libpng's default bound.
    png_set_check_for_invalid_index(png, 0);
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Flat pictures are the large ones: written fast.
    if (s.samples.empty()) {
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    if (s.filters) png_set_filter(png, PNG_FILTER_TYPE_BASE, s.filters);
    if (s.idatBytes) png_set_compression_buffer_size(png, s.idatBytes);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colourType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    png_color_16 key = s.key;
    if (!s.paletteAlphas.empty())
        png_set_tRNS(png, info, s.paletteAlphas.data(), static_cast<int>(s.paletteAlphas.size()), nullptr);
    else if (s.keyed)
        png_set_tRNS(png, info, nullptr, 0, &key);
    if (s.chunks) s.chunks(png, info);
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < s.height; ++y) {
            packRow(s, y, row);
            png_write_row(png, row);
        }
    if (s.chunksAfterImage) s.chunksAfterImage(png, info);
    png_write_end(png, info);
    return true;
}

Bytes encodePng(const PngSpec& s) {
    Bytes row(static_cast<std::size_t>(s.width) * channelsOf(s.colourType) * 2);
    Bytes file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &file, append, nullptr);
    const bool written = writeRows(png, info, s, row.data());
    png_destroy_write_struct(&png, &info);
    EXPECT_TRUE(written);
    return file;
}

std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// A picture of noise over every value the bit depth allows; keyed forms get
// their key colour (the first pixel's) on about a quarter of the pixels.
PngSpec noise(int colourType, int bitDepth, int width, int height, unsigned seed) {
    PngSpec s;
    s.width = width;
    s.height = height;
    s.colourType = colourType;
    s.bitDepth = bitDepth;
    const int channels = channelsOf(colourType);
    const std::size_t count = static_cast<std::size_t>(width) * height * channels;
    for (std::size_t i = 0; i < count; ++i)
        s.samples.push_back(
            static_cast<std::uint16_t>(mix(static_cast<std::uint32_t>(i) * 7919u + seed) & ((1u << bitDepth) - 1)));
    return s;
}

void addKey(PngSpec& s) {
    const int channels = channelsOf(s.colourType);
    s.keyed = true;
    if (channels == 1) {
        s.key.gray = s.samples[0];
    } else {
        s.key.red = s.samples[0];
        s.key.green = s.samples[1];
        s.key.blue = s.samples[2];
    }
    const std::size_t pixels = s.samples.size() / channels;
    for (std::size_t p = 1; p < pixels; ++p)
        if (mix(static_cast<std::uint32_t>(p)) % 4 == 0)
            std::copy_n(s.samples.begin(), channels, s.samples.begin() + p * channels);
}

// A palette of `count` colours; with alphas, a tRNS entry for all but the
// last two colours (at least one), among them fully transparent and fully
// opaque ones.
void addPalette(PngSpec& s, int count, bool alphas) {
    for (int i = 0; i < count; ++i) {
        const std::uint32_t m = mix(static_cast<std::uint32_t>(i) + 1000u);
        s.palette.push_back({static_cast<png_byte>(m), static_cast<png_byte>(m >> 8), static_cast<png_byte>(m >> 16)});
    }
    if (alphas)
        for (int i = 0; i < std::max(1, count - 2); ++i)
            s.paletteAlphas.push_back(i % 3 == 0 ? 0 : i % 3 == 1 ? 255 : static_cast<png_byte>(mix(i) | 1));
}

// Qt's PNG reading of the bytes (null where it fails). Its libpng prints
// every warning and error it meets to standard error, thousands of lines
// for the damaged files here: they are dropped.
QImage qtRead(const Bytes& file) {
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
    QImage image;
    image.loadFromData(file.data(), static_cast<int>(file.size()), "PNG");
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return image;
}

// What pasting the bytes gave before: Qt's PNG reading, then the bitmap over white.
Bitmap qtPaste(const Bytes& file) { return bitmapFromImage(qtRead(file)); }

std::optional<ErrorKind> errorOf(const Bytes& file, WorkProgress* progress = nullptr) {
    return errorKindOf([&] { readPng(file, progress); });
}

std::string caseName(const PngSpec& s) {
    static const char* const kTypes[] = {"grey", "?", "rgb", "palette", "grey+alpha", "?", "rgba"};
    std::string name = std::string(kTypes[s.colourType]) + " " + std::to_string(s.bitDepth) + "-bit " +
        std::to_string(s.width) + "x" + std::to_string(s.height);
    if (!s.palette.empty()) name += ", " + std::to_string(s.palette.size()) + " colours";
    if (!s.paletteAlphas.empty()) name += ", tRNS alphas";
    if (s.keyed) name += ", tRNS key";
    if (s.interlaced) name += ", interlaced";
    return name;
}

// Every form a PNG file takes. RGB at 16 bits with a tRNS key is tested on
// its own below: Qt misreads it. The short 1-bit palettes have one colour:
// index 1 then shows Qt's default second colour.
std::vector<PngSpec> forms(int width, int height, bool interlaced) {
    std::vector<PngSpec> specs;
    unsigned seed = 1;
    for (int bits : {1, 2, 4, 8, 16})
        for (bool keyed : {false, true}) {
            specs.push_back(noise(PNG_COLOR_TYPE_GRAY, bits, width, height, seed++));
            if (keyed) addKey(specs.back());
        }
    for (int bits : {8, 16}) {
        specs.push_back(noise(PNG_COLOR_TYPE_GRAY_ALPHA, bits, width, height, seed++));
        specs.push_back(noise(PNG_COLOR_TYPE_RGB, bits, width, height, seed++));
        specs.push_back(noise(PNG_COLOR_TYPE_RGB_ALPHA, bits, width, height, seed++));
    }
    specs.push_back(noise(PNG_COLOR_TYPE_RGB, 8, width, height, seed++));
    addKey(specs.back());
    for (int bits : {1, 2, 4, 8})
        for (int colours : {1 << bits, std::max(1, (1 << bits) - 3)})  // a full and a short palette
            for (bool alphas : {false, true}) {
                specs.push_back(noise(PNG_COLOR_TYPE_PALETTE, bits, width, height, seed++));
                addPalette(specs.back(), colours, alphas);
            }
    for (PngSpec& s : specs) s.interlaced = interlaced;
    return specs;
}

void expectQtsPixels(const Bytes& file) {
    const Bitmap expected = qtPaste(file);
    ASSERT_FALSE(expected.empty()) << "Qt did not read the file";
    Bitmap decoded;
    ASSERT_NO_THROW(decoded = readPng(file));
    EXPECT_EQ(firstDifference(expected, decoded), "");
}

TEST(PngReader, GivesQtsPixelsForEveryFormPlainAndInterlaced) {
    std::vector<PngSpec> specs = forms(37, 23, false);
    for (const PngSpec& s : forms(13, 11, true)) specs.push_back(s);
    for (const PngSpec& s : specs) {
        SCOPED_TRACE(caseName(s));
        expectQtsPixels(encodePng(s));
    }
}

TEST(PngReader, PutsEveryPassOfAnInterlacedFileInPlaceAtSizesWithEmptyPasses) {
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {5, 3}, {8, 8}, {9, 9}, {17, 4}, {4, 17}};
    for (const auto& size : sizes) {
        for (PngSpec s : {noise(PNG_COLOR_TYPE_RGB, 8, size[0], size[1], 1),
                          noise(PNG_COLOR_TYPE_RGB_ALPHA, 16, size[0], size[1], 2),
                          noise(PNG_COLOR_TYPE_PALETTE, 2, size[0], size[1], 3)}) {
            if (s.colourType == PNG_COLOR_TYPE_PALETTE) addPalette(s, 3, true);
            s.interlaced = true;
            SCOPED_TRACE(caseName(s));
            expectQtsPixels(encodePng(s));
        }
    }
}

// Keys beyond what the bit depth holds: Qt sets no grey level transparent,
// and libpng matches a colour key by its low 8 bits.
TEST(PngReader, KeysOutOfRangeReadAsQtReadsThem) {
    PngSpec specs[] = {noise(PNG_COLOR_TYPE_GRAY, 2, 16, 4, 3), noise(PNG_COLOR_TYPE_GRAY, 8, 16, 4, 4),
                       noise(PNG_COLOR_TYPE_RGB, 8, 16, 4, 5)};
    specs[0].key.gray = 7;
    specs[1].key.gray = 300;
    specs[2].samples[0] = 0;
    addKey(specs[2]);
    specs[2].key.red = 0x100;
    for (PngSpec& s : specs) {
        s.keyed = true;
        SCOPED_TRACE(caseName(s));
        expectQtsPixels(encodePng(s));
    }
}

// Qt keeps colour profiles, gamma and chromaticities as the image's colour
// space and never changes a pixel for them; text chunks are metadata.
TEST(PngReader, ColourSpaceAndTextChunksLeaveThePixelsAlone) {
    const QByteArray profile = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    ASSERT_FALSE(profile.isEmpty());
    struct Chunks {
        const char* name;
        std::function<void(png_structp, png_infop)> add;
    };
    const Chunks chunks[] = {
        {"gAMA 1/2.2", [](png_structp p, png_infop i) { png_set_gAMA(p, i, 1 / 2.2); }},
        {"gAMA 1.0 with cHRM",
         [](png_structp p, png_infop i) {
             png_set_gAMA(p, i, 1.0);
             png_set_cHRM(p, i, 0.3127, 0.329, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06);
         }},
        {"sRGB", [](png_structp p, png_infop i) { png_set_sRGB(p, i, PNG_sRGB_INTENT_PERCEPTUAL); }},
        {"iCCP",
         [&profile](png_structp p, png_infop i) {
             png_set_iCCP(p, i, "Adobe RGB", PNG_COMPRESSION_TYPE_BASE,
                          reinterpret_cast<png_const_bytep>(profile.constData()),
                          static_cast<png_uint_32>(profile.size()));
         }},
        {"text",
         [](png_structp p, png_infop i) {
             png_text text[3] = {};
             char key[] = "Comment", value[] = "words words words words words words words words words";
             for (int t = 0; t < 3; ++t) {
                 text[t].compression = t == 0 ? PNG_TEXT_COMPRESSION_NONE
                     : t == 1                 ? PNG_TEXT_COMPRESSION_zTXt
                                              : PNG_ITXT_COMPRESSION_zTXt;
                 text[t].key = key;
                 text[t].text = value;
             }
             png_set_text(p, i, text, 3);
         }},
    };
    for (const Chunks& c : chunks)
        for (int colourType : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
            // A colour profile may not describe a grey picture.
            if (colourType == PNG_COLOR_TYPE_GRAY && std::strcmp(c.name, "iCCP") == 0) continue;
            PngSpec s = noise(colourType, 8, 19, 7, 11);
            s.chunks = c.add;
            SCOPED_TRACE(std::string(c.name) + ", " + caseName(s));
            const Bytes file = encodePng(s);
            const QImage image = qtRead(file);
            ASSERT_FALSE(image.isNull());
            if (std::strcmp(c.name, "text") != 0) {
                EXPECT_TRUE(image.colorSpace().isValid()) << "Qt ignored the chunk";
            }
            expectQtsPixels(file);
        }
}

// The images a Qt program (this one among them) puts on the clipboard, as
// Qt encodes them: the paste cases of the clipboard tests among them.
TEST(PngReader, ReadsWhatQtWritesForEachOfItsFormats) {
    QImage pattern(31, 17, QImage::Format_RGB32);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 31; ++x) pattern.setPixel(x, y, qRgb(x * 8, y * 15, (x * y) & 0xFF));
    QImage clear(4, 1, QImage::Format_ARGB32);
    clear.setPixel(0, 0, qRgba(0, 0, 0, 0));
    clear.setPixel(1, 0, qRgba(255, 0, 0, 255));
    clear.setPixel(2, 0, qRgba(0, 0, 0, 0));
    clear.setPixel(3, 0, qRgba(0, 0, 255, 255));
    QImage translucent(64, 33, QImage::Format_ARGB32);
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint32_t m = mix(static_cast<std::uint32_t>(y * 64 + x));
            translucent.setPixel(x, y, qRgba(m & 0xFF, m >> 8 & 0xFF, m >> 16 & 0xFF, y * 8));
        }
    const QImage images[] = {
        pattern,
        imageFromBitmap(patternBitmap(40, 30)),
        imageFromBitmap(codec_test::syntheticPhoto(40, 30)),
        clear,
        translucent,
        translucent.convertToFormat(QImage::Format_RGBA64),
        translucent.convertToFormat(QImage::Format_RGBX64),
        translucent.convertToFormat(QImage::Format_Grayscale8),
        translucent.convertToFormat(QImage::Format_Grayscale16),
        translucent.convertToFormat(QImage::Format_Indexed8),
        translucent.convertToFormat(QImage::Format_Mono),
        pattern.convertToFormat(QImage::Format_Indexed8),
    };
    for (const QImage& image : images) {
        SCOPED_TRACE(static_cast<int>(image.format()));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "PNG"));
        expectQtsPixels(Bytes(bytes.begin(), bytes.end()));
    }
}

// A 256 × 256 picture whose pixel i has the given samples.
PngSpec table(int colourType, int bitDepth, const std::function<std::vector<std::uint16_t>(std::uint32_t)>& pixel) {
    PngSpec s;
    s.width = s.height = 256;
    s.colourType = colourType;
    s.bitDepth = bitDepth;
    for (std::uint32_t i = 0; i < 256 * 256; ++i)
        for (std::uint16_t v : pixel(i)) s.samples.push_back(v);
    return s;
}

// Every alpha with every colour value, each channel its own, for Qt's
// premultiplication and the over-white step after it.
TEST(PngReader, EveryAlphaWithEveryEightBitColourRoundsAsQtDoes) {
    const std::vector<PngSpec> specs = {
        table(PNG_COLOR_TYPE_RGB_ALPHA, 8,
              [](std::uint32_t i) -> std::vector<std::uint16_t> {
                  const std::uint16_t c = i & 0xFF, a = i >> 8;
                  return {c, static_cast<std::uint16_t>(255 - c), static_cast<std::uint16_t>(c ^ 0x5A), a};
              }),
        table(PNG_COLOR_TYPE_GRAY_ALPHA, 8,
              [](std::uint32_t i) -> std::vector<std::uint16_t> {
                  return {static_cast<std::uint16_t>(i & 0xFF), static_cast<std::uint16_t>(i >> 8)};
              }),
    };
    for (const PngSpec& s : specs) {
        SCOPED_TRACE(caseName(s));
        expectQtsPixels(encodePng(s));
    }
}

// At 16 bits every alpha meets noise colours and colours equal to it, and
// every colour value meets noise alphas and the alphas where rounding to
// 8 bits changes.
TEST(PngReader, SixteenBitSamplesRoundAsQtDoes) {
    const auto noise = [](std::uint32_t i, std::uint32_t salt) { return static_cast<std::uint16_t>(mix(i ^ salt)); };
    static const std::uint16_t kEdgeAlphas[] = {1, 127, 128, 255, 256, 257, 32767, 32768, 65278, 65279, 65534, 65535};
    const std::vector<PngSpec> specs = {
        table(PNG_COLOR_TYPE_RGB_ALPHA, 16,
              [&](std::uint32_t i) -> std::vector<std::uint16_t> {
                  return {noise(i, 1), static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(65535 - i),
                          static_cast<std::uint16_t>(i)};
              }),
        table(PNG_COLOR_TYPE_RGB_ALPHA, 16,
              [&](std::uint32_t i) -> std::vector<std::uint16_t> {
                  return {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(65535 - i),
                          static_cast<std::uint16_t>(i ^ 0xA5A5), noise(i, 2)};
              }),
        table(PNG_COLOR_TYPE_RGB_ALPHA, 16,
              [&](std::uint32_t i) -> std::vector<std::uint16_t> {
                  return {static_cast<std::uint16_t>(i), noise(i, 3), static_cast<std::uint16_t>(65535 - i),
                          kEdgeAlphas[i % std::size(kEdgeAlphas)]};
              }),
        table(PNG_COLOR_TYPE_GRAY_ALPHA, 16,
              [&](std::uint32_t i) -> std::vector<std::uint16_t> {
                  return {noise(i, 4), static_cast<std::uint16_t>(i)};
              }),
        table(PNG_COLOR_TYPE_RGB, 16,
              [](std::uint32_t i) -> std::vector<std::uint16_t> {
                  return {static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(65535 - i),
                          static_cast<std::uint16_t>(i ^ 0x5A5A)};
              }),
        table(PNG_COLOR_TYPE_GRAY, 16,
              [](std::uint32_t i) -> std::vector<std::uint16_t> { return {static_cast<std::uint16_t>(i)}; }),
    };
    for (const PngSpec& s : specs) {
        SCOPED_TRACE(caseName(s));
        expectQtsPixels(encodePng(s));
    }
}

// Qt 6.4 reads 16-bit colour with a tRNS key as 8-byte pixels but has
// libpng hand it 6-byte ones, a garbled picture partly from uninitialised
// memory. A paste now shows the key as transparent, as at every other
// depth: the same pixels Qt gives for the file with an alpha channel that
// spells out the key.
TEST(PngReader, SixteenBitColourWithAKeyShowsTheKeyAsTransparent) {
    for (bool interlaced : {false, true}) {
        PngSpec keyed = noise(PNG_COLOR_TYPE_RGB, 16, 23, 9, 5);
        addKey(keyed);
        keyed.interlaced = interlaced;
        PngSpec spelt = keyed;
        spelt.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        spelt.keyed = false;
        spelt.samples.clear();
        for (std::size_t p = 0; p < keyed.samples.size() / 3; ++p) {
            const std::uint16_t* rgb = &keyed.samples[3 * p];
            const bool key = rgb[0] == keyed.key.red && rgb[1] == keyed.key.green && rgb[2] == keyed.key.blue;
            spelt.samples.insert(spelt.samples.end(), {rgb[0], rgb[1], rgb[2], std::uint16_t(key ? 0 : 65535)});
        }
        SCOPED_TRACE(caseName(keyed));
        const Bitmap expected = qtPaste(encodePng(spelt));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(firstDifference(expected, readPng(encodePng(keyed))), "");
    }
}

TEST(PngReader, RefusesBytesThatAreNoPngAsAnUnsupportedFormat) {
    const Bytes png = encodePng(noise(PNG_COLOR_TYPE_RGB, 8, 5, 4, 1));
    const std::string text = "\x89PNG but broken";
    const Bytes notPng[] = {
        {},
        Bytes(text.begin(), text.end()),
        Bytes(png.begin(), png.begin() + 8),
        writeBmp(codec_test::syntheticPhoto(5, 4)),
        Bytes(png.begin() + 1, png.end()),
    };
    for (const Bytes& bytes : notPng) EXPECT_EQ(errorOf(bytes), ErrorKind::UnsupportedClipboardFormat);
}

struct ChunkAt {
    std::size_t start, end;  // from its length field to past its CRC
};

std::vector<ChunkAt> chunksOf(const Bytes& file) {
    std::vector<ChunkAt> chunks;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
            std::size_t{file[at + 2]} << 8 | file[at + 3];
        chunks.push_back({at, at + 12 + length});
        at += 12 + length;
    }
    return chunks;
}

// The chunk's CRC made right again after its type or data changed.
void fixCrc(Bytes& file, const ChunkAt& chunk) {
    const uLong crc = crc32(0, file.data() + chunk.start + 4, static_cast<uInt>(chunk.end - chunk.start - 8));
    for (int i = 0; i < 4; ++i) file[chunk.end - 4 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

// Where Qt reads a damaged file, the paste shows the same pixels; where it
// gives no image, the paste fails without a crash.
void expectAsQt(const Bytes& file, const std::string& what) {
    const QImage image = qtRead(file);
    const bool qtRead = !image.isNull();
    try {
        const Bitmap decoded = readPng(file);
        ASSERT_TRUE(qtRead) << what << ": decoded where Qt gave no image";
        ASSERT_EQ(firstDifference(bitmapFromImage(image), decoded), "") << what;
    } catch (const Error& e) {
        ASSERT_FALSE(qtRead) << what << ": failed with " << e.what() << " where Qt read the file";
        ASSERT_EQ(e.kind(), ErrorKind::UnsupportedClipboardFormat) << what;
    }
}

// Every length cut short: Qt refuses all of them but those that lose only
// the last CRC or part of it, which it reads as whole.
TEST(PngReader, ATruncatedFileFailsUnlessOnlyTheFinalCrcIsMissingAsWithQt) {
    PngSpec interlacedPalette = noise(PNG_COLOR_TYPE_PALETTE, 4, 7, 6, 3);
    addPalette(interlacedPalette, 9, true);
    interlacedPalette.interlaced = true;
    for (const PngSpec& s : {noise(PNG_COLOR_TYPE_RGB_ALPHA, 8, 6, 5, 1), interlacedPalette}) {
        const Bytes file = encodePng(s);
        for (std::size_t length = 0; length < file.size(); ++length)
            expectAsQt(Bytes(file.begin(), file.begin() + length), caseName(s) + " cut to " + std::to_string(length));
        EXPECT_EQ(firstDifference(qtPaste(file), readPng(Bytes(file.begin(), file.end() - 4))), "");
    }
}

// Every byte damaged in turn, as it comes (the CRCs catch most of it) and
// with the chunk's CRC made right again, so that damaged lengths, headers,
// palettes, filters and zlib streams reach the decoder.
TEST(PngReader, ADamagedFileFailsOrDecodesExactlyAsWithQt) {
    PngSpec palette = noise(PNG_COLOR_TYPE_PALETTE, 2, 9, 4, 7);
    addPalette(palette, 3, true);
    PngSpec keyed = noise(PNG_COLOR_TYPE_RGB, 8, 5, 4, 8);
    addKey(keyed);
    keyed.interlaced = true;
    for (const PngSpec& s : {noise(PNG_COLOR_TYPE_RGB_ALPHA, 16, 4, 3, 1), palette, keyed}) {
        const Bytes file = encodePng(s);
        const std::vector<ChunkAt> chunks = chunksOf(file);
        for (std::size_t at = 0; at < file.size(); ++at)
            for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
                Bytes damaged = file;
                damaged[at] ^= flip;
                const std::string what = caseName(s) + ", byte " + std::to_string(at) + " ^ " + std::to_string(flip);
                expectAsQt(damaged, what);
                for (const ChunkAt& chunk : chunks)
                    if (at >= chunk.start + 4 && at < chunk.end - 4) {
                        fixCrc(damaged, chunk);
                        expectAsQt(damaged, what + ", CRC made right");
                    }
            }
    }
}

// Makes the memory check refuse blocks above `bytes` while it lives.
class LargestBlock {
public:
    explicit LargestBlock(std::uint64_t bytes) { setLargestCheckedBlock(bytes); }
    ~LargestBlock() { setLargestCheckedBlock(0); }
};

// The file up to its first IDAT chunk's header, the image data missing:
// decoding would fail at once, so running out of resources shows that the
// size was refused before any row was read.
Bytes headerOnly(const Bytes& file) {
    for (const ChunkAt& chunk : chunksOf(file))
        if (std::memcmp(file.data() + chunk.start + 4, "IDAT", 4) == 0)
            return Bytes(file.begin(), file.begin() + chunk.start + 8);
    return file;
}

TEST(PngReader, APictureTooLargeForMemoryIsRefusedBeforeItIsDecoded) {
    const LargestBlock limit(std::uint64_t{32} << 20);
    // 5600 × 5600 RGBA, flat: a file of about 100 KB, a 94 MB bitmap.
    PngSpec flat;
    flat.width = flat.height = 5600;
    flat.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    flat.fill = 0x80;
    const Bytes whole = encodePng(flat);
    ASSERT_LT(whole.size(), std::size_t{1} << 20);
    ProgressRecorder progress;
    EXPECT_EQ(errorOf(whole, &progress), ErrorKind::OutOfResources);
    EXPECT_TRUE(progress.shares.empty()) << "rows were decoded before the size was refused";

    // A picture that fits whose row buffers do not: one row of 4 million
    // 16-bit pixels is a 12 MB bitmap, but each row buffer takes 32 MB.
    PngSpec wide;
    wide.width = 4'000'000;
    wide.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    wide.bitDepth = 16;
    EXPECT_EQ(errorOf(headerOnly(whole)), ErrorKind::OutOfResources);
    EXPECT_EQ(errorOf(headerOnly(encodePng(wide))), ErrorKind::OutOfResources);
}

// A sound header and a few rows of image data claiming a picture that
// cannot be inflated from what follows: refused before a row is decoded.
TEST(PngReader, AFileTooShortForItsPictureIsRefusedBeforeAnyRow) {
    PngSpec few;
    few.width = 3000;
    few.height = 4;
    few.colourType = PNG_COLOR_TYPE_GRAY;
    Bytes file = encodePng(few);
    const std::vector<ChunkAt> chunks = chunksOf(file);
    ASSERT_EQ(std::memcmp(file.data() + chunks[0].start + 4, "IHDR", 4), 0);
    file[chunks[0].start + 8 + 6] = 3000 >> 8;  // the height: 3000 rows
    file[chunks[0].start + 8 + 7] = 3000 & 0xFF;
    fixCrc(file, chunks[0]);
    ASSERT_LT(file.size(), std::size_t{3000} * 3001 / 1032);
    ProgressRecorder progress;
    EXPECT_EQ(errorOf(file, &progress), ErrorKind::UnsupportedClipboardFormat);
    EXPECT_TRUE(progress.shares.empty());
}

TEST(PngReader, ReportsProgressByRowsAndStopsWhenCancelled) {
    for (bool interlaced : {false, true}) {
        PngSpec s = noise(PNG_COLOR_TYPE_RGB, 8, 40, 30, 1);
        s.interlaced = interlaced;
        const Bytes file = encodePng(s);
        SCOPED_TRACE(caseName(s));
        ProgressRecorder all;
        readPng(file, &all);
        EXPECT_GE(all.shares.size(), 30u);
        EXPECT_TRUE(std::is_sorted(all.shares.begin(), all.shares.end()));
        EXPECT_DOUBLE_EQ(all.shares.back(), 1.0);

        ProgressRecorder stopping(3);
        EXPECT_THROW(readPng(file, &stopping), WorkCancelled);
        EXPECT_EQ(stopping.shares.size(), 3u) << "the work went on after the stop";
    }
}

// The fast way for 8-bit colour, and PngStreamDecoder, against today's
// reading through libpng (png_reading::readWithLibpng: the reader as it was,
// checked against Qt above) and against Qt where Qt reads the file.

// A file whose bytes are all there, for the fast way alone.
class WholeBytes : public png_reading::ByteSource {
public:
    explicit WholeBytes(const Bytes& file) : file_(file) {}
    std::span<const std::uint8_t> take(std::size_t most) override {
        const std::size_t n = std::min(most, file_.size() - taken_);
        const std::span<const std::uint8_t> got(file_.data() + taken_, n);
        taken_ += n;
        return got;
    }
    bool holdsAtLeast(std::uint64_t bytes) override { return file_.size() >= bytes; }

private:
    const Bytes& file_;
    std::size_t taken_ = 0;
};

std::optional<Bitmap> fastRead(const Bytes& file, int threads) {
    WholeBytes source(file);
    return png_reading::readFast(source, threads, [](std::uint64_t, std::uint64_t) { return true; });
}

Bitmap libpngRead(const Bytes& file) {
    const std::span<const std::uint8_t> pieces[] = {file};
    return png_reading::readWithLibpng(pieces, nullptr);
}

// The file fed in pieces of the given sizes, over and over.
Bitmap streamRead(const Bytes& file, const std::vector<std::size_t>& sizes, int threads,
                  WorkProgress* progress = nullptr) {
    PngStreamDecoder decoder(progress, threads);
    std::size_t at = 0;
    for (std::size_t i = 0; at < file.size(); ++i) {
        const std::size_t n = std::min(sizes[i % sizes.size()], file.size() - at);
        decoder.feed(std::span<const std::uint8_t>(file.data() + at, n));
        at += n;
    }
    return decoder.finish();
}

// What reading gave: the picture, or the kind of error.
struct Outcome {
    std::optional<ErrorKind> error;
    Bitmap picture;
};

Outcome outcomeOf(const std::function<Bitmap()>& read) {
    Outcome o;
    try {
        o.picture = read();
    } catch (const Error& e) {
        o.error = e.kind();
    }
    return o;
}

void expectSameOutcome(const Outcome& expected, const Outcome& got, const std::string& what) {
    ASSERT_EQ(expected.error, got.error) << what;
    if (!expected.error) {
        ASSERT_EQ(firstDifference(expected.picture, got.picture), "") << what;
    }
}

// A text chunk, which libpng writes after the image when set after its header.
void textAfterImage(png_structp p, png_infop i) {
    char key[] = "Comment", value[] = "after the image";
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_zTXt;
    text.key = key;
    text.text = value;
    png_set_text(p, i, &text, 1);
}

// Noise in every filter and form of 8-bit colour the fast way takes.
std::vector<PngSpec> eightBitColour() {
    std::vector<PngSpec> specs;
    const int sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {37, 23}, {6, 2}};
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                           PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    unsigned seed = 100;
    for (int colourType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA})
        for (const auto& size : sizes)
            for (int filter : filters) {
                specs.push_back(noise(colourType, 8, size[0], size[1], seed++));
                specs.back().filters = filter;
            }
    // Image data in many small chunks, and chunks libpng skips around it.
    PngSpec chunked = noise(PNG_COLOR_TYPE_RGB_ALPHA, 8, 40, 30, 7);
    chunked.idatBytes = 61;
    chunked.chunks = [](png_structp p, png_infop i) {
        png_set_gAMA(p, i, 1 / 2.2);
        png_set_pHYs(p, i, 2835, 2835, PNG_RESOLUTION_METER);
    };
    chunked.chunksAfterImage = textAfterImage;
    specs.push_back(chunked);
    // More slots of rows than the ring holds, and rows wider than a slot.
    specs.push_back(noise(PNG_COLOR_TYPE_RGB, 8, 3001, 200, 8));
    specs.back().filters = PNG_ALL_FILTERS;
    specs.push_back(noise(PNG_COLOR_TYPE_RGB_ALPHA, 8, 70001, 3, 9));
    specs.back().filters = PNG_FILTER_PAETH | PNG_FILTER_AVG;
    return specs;
}

TEST(PngFastWay, TakesEightBitColourAndGivesLibpngsAndQtsPixelsOnAnyNumberOfThreads) {
    for (const PngSpec& s : eightBitColour()) {
        const Bytes file = encodePng(s);
        SCOPED_TRACE(caseName(s) + ", filters " + std::to_string(s.filters));
        const Bitmap expected = libpngRead(file);
        for (int threads : {1, 2, 3}) {
            const std::optional<Bitmap> fast = fastRead(file, threads);
            ASSERT_TRUE(fast.has_value()) << "left to libpng on " << threads << " threads";
            EXPECT_EQ(firstDifference(expected, *fast), "") << threads << " threads";
        }
        if (s.width * s.height < 100000) expectQtsPixels(file);
    }
}

// The loops a processor without SSE4.1 or SSSE3 runs give the same pixels.
TEST(PngFastWay, PlainLoopsGiveTheSamePixels) {
    struct PlainLoops {
        PlainLoops() { png_rows::usePlainLoopsOnly(true); }
        ~PlainLoops() { png_rows::usePlainLoopsOnly(false); }
    } plain;
    for (const PngSpec& s : eightBitColour()) {
        const Bytes file = encodePng(s);
        SCOPED_TRACE(caseName(s) + ", filters " + std::to_string(s.filters));
        const std::optional<Bitmap> fast = fastRead(file, 2);
        ASSERT_TRUE(fast.has_value());
        EXPECT_EQ(firstDifference(libpngRead(file), *fast), "");
    }
}

// Every other form goes to libpng whole, before a row is decoded.
TEST(PngFastWay, LeavesEveryOtherFormToLibpng) {
    std::vector<PngSpec> others;
    for (const PngSpec& s : forms(9, 5, false))
        if (s.bitDepth != 8 || (s.colourType != PNG_COLOR_TYPE_RGB && s.colourType != PNG_COLOR_TYPE_RGB_ALPHA) ||
            s.keyed)
            others.push_back(s);
    for (const PngSpec& s : forms(9, 5, true)) others.push_back(s);
    for (const PngSpec& s : others) {
        SCOPED_TRACE(caseName(s));
        EXPECT_FALSE(fastRead(encodePng(s), 3).has_value());
    }
}

TEST(PngStreamDecoder, PiecesOfAnySizeGiveWhatReadingTheWholeFileGives) {
    PngSpec palette = noise(PNG_COLOR_TYPE_PALETTE, 4, 33, 17, 3);
    addPalette(palette, 11, true);
    palette.interlaced = true;
    PngSpec wide = noise(PNG_COLOR_TYPE_RGB, 8, 3001, 60, 4);
    wide.idatBytes = 1000;
    PngSpec small = noise(PNG_COLOR_TYPE_RGB_ALPHA, 8, 37, 23, 5);
    const Bytes whole = encodePng(small);
    Bytes badCrc = whole;
    badCrc[chunksOf(whole)[1].end - 1] ^= 1;  // the first IDAT's CRC
    const Bytes files[] = {encodePng(palette), encodePng(wide), whole, Bytes(whole.begin(), whole.end() - 30), badCrc};
    const std::vector<std::size_t> pieces[] = {{1}, {7, 3}, {4093}, {1u << 20}};
    for (const Bytes& file : files) {
        const Outcome expected = outcomeOf([&] { return readPng(file); });
        for (const auto& sizes : pieces)
            for (int threads : {1, 2, 3}) {
                const std::string what = std::to_string(file.size()) + " bytes in pieces of " +
                    std::to_string(sizes[0]) + ", " + std::to_string(threads) + " threads";
                expectSameOutcome(expected, outcomeOf([&] { return streamRead(file, sizes, threads); }), what);
            }
    }
}

// Every byte damaged in turn (its chunk's CRC as it comes and made right
// again), and every length cut short: the fast way, whole or in pieces,
// fails or decodes exactly as libpng does.
TEST(PngFastWay, ADamagedOrTruncatedFileFailsOrDecodesExactlyAsLibpngDoes) {
    PngSpec twoChunks = noise(PNG_COLOR_TYPE_RGB_ALPHA, 8, 4, 3, 1);
    twoChunks.idatBytes = 20;
    twoChunks.chunksAfterImage = textAfterImage;
    for (const PngSpec& s : {noise(PNG_COLOR_TYPE_RGB, 8, 5, 4, 2), twoChunks}) {
        const Bytes file = encodePng(s);
        const std::vector<ChunkAt> chunks = chunksOf(file);
        std::vector<std::pair<Bytes, std::string>> cases;
        for (std::size_t at = 0; at < file.size(); ++at)
            for (std::uint8_t flip : {0x01, 0x80}) {
                Bytes damaged = file;
                damaged[at] ^= flip;
                const std::string what = caseName(s) + ", byte " + std::to_string(at) + " ^ " + std::to_string(flip);
                cases.emplace_back(damaged, what);
                for (const ChunkAt& chunk : chunks)
                    if (at >= chunk.start + 4 && at < chunk.end - 4) {
                        fixCrc(damaged, chunk);
                        cases.emplace_back(damaged, what + ", CRC made right");
                    }
            }
        for (std::size_t length = 0; length < file.size(); ++length)
            cases.emplace_back(Bytes(file.begin(), file.begin() + length), "cut to " + std::to_string(length));
        for (const auto& [bytes, what] : cases) {
            const Outcome expected = outcomeOf([&] { return libpngRead(bytes); });
            expectSameOutcome(expected, outcomeOf([&] { return readPng(bytes, nullptr, 1); }), what);
            expectSameOutcome(expected, outcomeOf([&] { return readPng(bytes, nullptr, 3); }), what + ", 3 threads");
            expectSameOutcome(expected, outcomeOf([&] { return streamRead(bytes, {3}, 3); }), what + ", streamed");
        }
    }
}

// The faults a paste meets most, by name, with the message each gives.
TEST(PngFastWay, NamedFaultsGiveTodaysMessages) {
    PngSpec s = noise(PNG_COLOR_TYPE_RGB, 8, 64, 16, 3);
    s.chunksAfterImage = textAfterImage;
    const Bytes file = encodePng(s);
    const std::vector<ChunkAt> chunks = chunksOf(file);  // IHDR, IDAT, tEXt, IEND
    ASSERT_EQ(chunks.size(), 4u);
    const ChunkAt& idat = chunks[1];
    const auto damagedAt = [&](std::size_t at, bool fix) {
        Bytes b = file;
        b[at] ^= 0x55;
        if (fix) fixCrc(b, at < idat.end ? idat : chunks[2]);
        return b;
    };
    struct Fault {
        const char* name;
        Bytes bytes;
        std::optional<ErrorKind> error;  // none: libpng reads it
    };
    const std::size_t idatData = idat.start + 8;
    const Fault faults[] = {
        {"IDAT CRC wrong", damagedAt(idat.end - 2, false), ErrorKind::UnsupportedClipboardFormat},
        {"zlib data damaged", damagedAt(idatData + 40, true), ErrorKind::UnsupportedClipboardFormat},
        {"zlib header damaged", damagedAt(idatData, true), ErrorKind::UnsupportedClipboardFormat},
        {"Adler-32 wrong", damagedAt(idat.end - 6, true), ErrorKind::UnsupportedClipboardFormat},
        {"IDAT cut short", Bytes(file.begin(), file.begin() + idat.end - 40), ErrorKind::UnsupportedClipboardFormat},
        {"ancillary CRC wrong", damagedAt(chunks[2].end - 1, false), std::nullopt},
        {"IEND CRC wrong", damagedAt(file.size() - 1, false), ErrorKind::UnsupportedClipboardFormat},
        {"final CRC missing", Bytes(file.begin(), file.end() - 4), std::nullopt},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        const Outcome expected = outcomeOf([&] { return libpngRead(f.bytes); });
        EXPECT_EQ(expected.error, f.error);
        expectSameOutcome(expected, outcomeOf([&] { return readPng(f.bytes); }), "whole");
        expectSameOutcome(expected, outcomeOf([&] { return streamRead(f.bytes, {100}, 3); }), "streamed");
        if (!f.error) expectQtsPixels(f.bytes);
    }
}

// Sizes refused before a row is decoded: a picture too large for memory,
// and one its file is too short for, whole and streamed.
TEST(PngFastWay, RefusesSizesBeforeAnyRowAsLibpngsWayDoes) {
    const LargestBlock limit(std::uint64_t{32} << 20);
    PngSpec flat;
    flat.width = flat.height = 5600;  // a 94 MB bitmap from a file of about 100 KB
    flat.fill = 0x80;
    const Bytes large = encodePng(flat);
    PngSpec few;  // flat: a few hundred bytes
    few.width = 3000;
    few.height = 4;
    Bytes tooShort = encodePng(few);
    const ChunkAt ihdr = chunksOf(tooShort)[0];
    tooShort[ihdr.start + 8 + 6] = 3000 >> 8;  // the height: 3000 rows
    tooShort[ihdr.start + 8 + 7] = 3000 & 0xFF;
    fixCrc(tooShort, ihdr);
    const std::pair<const Bytes*, ErrorKind> cases[] = {{&large, ErrorKind::OutOfResources},
                                                        {&tooShort, ErrorKind::UnsupportedClipboardFormat}};
    for (const auto& [file, kind] : cases) {
        EXPECT_EQ(outcomeOf([&] { return libpngRead(*file); }).error, kind);
        for (int threads : {1, 3}) {
            ProgressRecorder whole, streamed;
            EXPECT_EQ(errorOf(*file, &whole), kind);
            EXPECT_EQ(outcomeOf([&] { return streamRead(*file, {4096}, threads, &streamed); }).error, kind);
            EXPECT_TRUE(whole.shares.empty());
            EXPECT_TRUE(streamed.shares.empty());
        }
    }
}

// The bytes a stream holds go through the memory check as they arrive: a
// piece that does not fit fails the feed, and the decoder can still be dropped.
TEST(PngStreamDecoder, BytesThatDoNotFitFailTheFeed) {
    const Bytes file = encodePng(noise(PNG_COLOR_TYPE_RGB, 8, 300, 200, 3));
    const LargestBlock limit(std::uint64_t{64} << 10);
    ASSERT_GT(file.size(), std::size_t{64} << 10);
    for (int threads : {1, 3}) {
        PngStreamDecoder decoder(nullptr, threads);
        EXPECT_EQ(errorKindOf([&] { decoder.feed(file); }), ErrorKind::OutOfResources);
    }
}

TEST(PngFastWay, ReportsEachRowOnTheCallingThreadAndStopsWhenCancelled) {
    const Bytes file = encodePng(noise(PNG_COLOR_TYPE_RGB_ALPHA, 8, 40, 30, 1));
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ProgressRecorder all;
        readPng(file, &all, threads);
        EXPECT_EQ(all.shares.size(), 30u);
        EXPECT_DOUBLE_EQ(all.shares.back(), 1.0);
        for (const std::thread::id id : all.threads) EXPECT_EQ(id, std::this_thread::get_id());

        ProgressRecorder stopping(3);
        EXPECT_THROW(readPng(file, &stopping, threads), WorkCancelled);
        EXPECT_EQ(stopping.shares.size(), 3u) << "the work went on after the stop";
    }
}

// A cancel mid-transfer stops the next feed; a stream dropped unfinished
// stops its threads, even while they wait for bytes.
TEST(PngStreamDecoder, StopsWhenCancelledOrDroppedMidTransfer) {
    const Bytes file = encodePng(noise(PNG_COLOR_TYPE_RGB, 8, 300, 200, 2));
    const std::span<const std::uint8_t> bytes(file);
    for (int threads : {1, 3}) {
        WorkProgress progress;
        PngStreamDecoder cancelled(&progress, threads);
        cancelled.feed(bytes.first(bytes.size() / 2));
        progress.cancel();
        EXPECT_THROW(cancelled.feed(bytes.subspan(bytes.size() / 2)), WorkCancelled);

        ProgressRecorder stopping(1);
        PngStreamDecoder atTheEnd(&stopping, threads);
        atTheEnd.feed(bytes);
        EXPECT_THROW(atTheEnd.finish(), WorkCancelled);

        PngStreamDecoder dropped(nullptr, threads);
        dropped.feed(bytes.first(bytes.size() / 2));
    }
}

}  // namespace
