// The parallel PNG writer: files decoded by Qt's own PNG reader (libpng) give
// back exactly the picture however the rows fall into bands and threads; the
// file stays near the size of an ordinary level-6 PNG; progress, cancel and
// the memory check behave as for every other long work.
#include "CodecTestSupport.h"
#include "imaging/MemoryBudget.h"
#include "imaging/codecs/PngCodec.h"
#include "support/Errors.h"
#include "support/ProgressRecorder.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace codec_test;

namespace {

Bitmap decodedByQt(const QByteArray& png) {
    QImage image;
    if (!image.loadFromData(png, "PNG")) return {};
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_RGB888) return {};
    Bitmap picture(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            setPixel(picture, x, y,
                     {static_cast<std::uint8_t>(qRed(c)), static_cast<std::uint8_t>(qGreen(c)),
                      static_cast<std::uint8_t>(qBlue(c))});
        }
    return picture;
}

// Rows of different kinds, so that every PNG filter is the best for some:
// noise, copies of the row above, ramps, flat runs, and smooth photo rows.
Bitmap patchwork(int width, int height) {
    Bitmap picture = syntheticPhoto(width, height, 7);
    std::uint32_t state = 99;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.scanLine(y);
        const std::size_t n = static_cast<std::size_t>(width) * 3;
        switch (y % 6) {
        case 0:
            for (std::size_t i = 0; i < n; ++i)
                row[i] = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
            break;
        case 1:
            if (y > 0)
                for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(picture.scanLine(y - 1)[i] + 3);
            break;
        case 2:
            for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(i * 5 + y);
            break;
        case 3: std::fill(row, row + n, std::uint8_t{0}); break;
        default: break;  // the photo's own row
        }
    }
    return picture;
}

QByteArray qtPng(const Bitmap& picture) {
    QImage image(picture.width(), picture.height(), QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const Rgb c = pixelAt(picture, x, y);
            image.setPixel(x, y, qRgb(c.r, c.g, c.b));
        }
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    if (!QImageWriter(&file, "PNG").write(image)) return {};
    return file.data();
}

// The filtered rows a PNG file holds (a filter type, then the row's bytes):
// its IDAT chunks joined and inflated by zlib, which checks the Adler-32.
std::vector<std::uint8_t> filteredRows(const QByteArray& png, const Bitmap& picture) {
    QByteArray stream;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto* chunk = reinterpret_cast<const std::uint8_t*>(png.constData() + at);
        const qsizetype length = (qsizetype{chunk[0]} << 24) | (chunk[1] << 16) | (chunk[2] << 8) | chunk[3];
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0) stream.append(png.constData() + at + 8, length);
        at += 12 + length;
    }
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(picture.height()) * (3 * picture.width() + 1) + 1);
    uLongf size = rows.size();
    if (uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(stream.constData()),
                   static_cast<uLong>(stream.size())) != Z_OK)
        return {};
    rows.resize(size);
    return rows;
}

int threadsRunning() {
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The threads running before some work starts any: one thread is started and
// joined first, since a sanitizer may start one of its own, for good, with
// the process's first thread.
int threadsBeforeWork() {
    std::thread([] {}).join();
    return threadsRunning();
}

TEST(PngWriter, DecodesToExactlyThePicture) {
    struct Case {
        int width, height;
        int bandRows;  // 0: the writer's own bands
        int threads;
    };
    const Case cases[] = {
        {1, 1, 0, 0},     {7, 5, 0, 1},   {33, 17, 0, 0},
        {257, 1, 0, 4},   {1, 301, 0, 4}, {1, 301, 7, 3},  // one column, bands of 7 rows and a short last band
        {31, 23, 4, 1},   {31, 23, 4, 8}, {31, 23, 5, 2},  // bands that split the rows unevenly
        {101, 64, 1, 8},  // a band a row
        {700, 600, 0, 0},  // several bands of the writer's own size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " bands of " +
                     std::to_string(c.bandRows) + " rows, " + std::to_string(c.threads) + " threads");
        const Bitmap picture = patchwork(c.width, c.height);
        const QByteArray png = c.bandRows ? writePngInBands(picture, c.bandRows, nullptr, c.threads)
                                          : writePng(picture, nullptr, c.threads);
        EXPECT_EQ(firstDifference(picture, decodedByQt(png)), "");
    }
}

TEST(PngWriter, ReadsRowsThatLieApart) {
    // A copy whose written rows got storage of their own: its rows are no
    // longer one stride apart.
    const Bitmap original = patchwork(40, 300);
    Bitmap picture = original;
    for (int y = 0; y < picture.height(); y += 37) picture.scanLine(y)[0] ^= 0xFF;
    ASSERT_FALSE(picture.sharesStorageWith(original));
    EXPECT_EQ(firstDifference(picture, decodedByQt(writePngInBands(picture, 16, nullptr, 4))), "");
}

TEST(PngWriter, EmptyPictureGivesNoBytes) {
    EXPECT_TRUE(writePng(Bitmap()).isEmpty());
    EXPECT_TRUE(writePng(Bitmap(0, 5), nullptr, 4).isEmpty());
}

TEST(PngWriter, StaysNearTheSizeOfALevelSixPng) {
    const Bitmap picture = syntheticPhoto(600, 400);
    // Qt's writer at its default compression: libpng's filter heuristic and zlib level 6.
    QImage image(picture.width(), picture.height(), QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const Rgb c = pixelAt(picture, x, y);
            image.setPixel(x, y, qRgb(c.r, c.g, c.b));
        }
    QBuffer reference;
    reference.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&reference, "PNG").write(image));
    const QByteArray ours = writePng(picture);
    EXPECT_LE(static_cast<double>(ours.size()), 1.6 * static_cast<double>(reference.size()));
}

TEST(PngWriter, ChoosesTheFiltersLibpngChooses) {
    // Qt writes through libpng, which filters each row with the filter whose
    // bytes have the least sum of magnitudes: the filtered rows must be the
    // same, whatever widths leave over after whole steps of the filter code.
    // (libpng tries fewer filters on pictures one pixel wide or one row high.)
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{2, 30}, {11, 36}, {97, 60}, {640, 90}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const Bitmap picture = patchwork(width, height);
        const std::vector<std::uint8_t> ours = filteredRows(writePngInBands(picture, 7, nullptr, 3), picture);
        const std::vector<std::uint8_t> libpngs = filteredRows(qtPng(picture), picture);
        ASSERT_EQ(ours.size(), static_cast<std::size_t>(height) * (3 * width + 1));
        EXPECT_TRUE(ours == libpngs);
        if (width == 640) {
            std::set<int> types;
            for (int y = 0; y < height; ++y) types.insert(ours[static_cast<std::size_t>(y) * (3 * width + 1)]);
            EXPECT_EQ(types.size(), 5u) << "every filter is the best for some row";
        }
    }
}

TEST(PngWriter, DrawingsStayNearTheSizeOfALevelSixPng) {
    // Pictures whose bands a fast deflate leaves two to four times the size
    // of zlib's level 6: flat blocks, a one-pixel check, lines on a grid.
    auto paint = [](int width, int height, auto colourAt) {
        Bitmap picture(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) setPixel(picture, x, y, colourAt(x, y));
        return picture;
    };
    const Bitmap drawings[] = {
        paint(800, 600,
              [](int x, int y) {
                  const std::uint32_t cell = (static_cast<std::uint32_t>(x / 8) * 73856093u) ^ ((y / 8) * 19349663u);
                  const std::uint8_t v = static_cast<std::uint8_t>(((cell >> 7) % 8) * 32);
                  return Rgb{v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2)};
              }),
        paint(800, 600,
              [](int x, int y) {
                  return (x + y) % 2 ? Rgb{30, 90, 150} : Rgb{220, 180, 40};
              }),
        paint(800, 600,
              [](int x, int y) {
                  const bool curve = std::abs(y - 300 - static_cast<int>(200 * std::sin(x / 90.0))) < 2;
                  return curve                       ? Rgb{200, 30, 30}
                      : x % 100 == 0 || y % 100 == 0 ? Rgb{200, 200, 200}
                                                     : Rgb{255, 255, 255};
              }),
    };
    for (const Bitmap& picture : drawings) {
        const QByteArray ours = writePng(picture);
        EXPECT_EQ(firstDifference(picture, decodedByQt(ours)), "");
        EXPECT_LE(static_cast<double>(ours.size()), 1.6 * static_cast<double>(qtPng(picture).size()));
    }
}

TEST(PngWriter, IncompressibleBandsFitTheirRoom) {
    // Noise does not shrink: each band is stored, in the room its worst case has.
    for (int width : {1, 5, 1000}) {
        SCOPED_TRACE(std::to_string(width) + " wide");
        Bitmap noise(width, 20);
        std::uint32_t state = static_cast<std::uint32_t>(width);
        for (int y = 0; y < noise.height(); ++y)
            for (int i = 0; i < width * 3; ++i)
                noise.scanLine(y)[i] = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
        for (int bandRows : {1, 3, 20})
            EXPECT_EQ(firstDifference(noise, decodedByQt(writePngInBands(noise, bandRows, nullptr, 2))), "");
    }
}

TEST(PngWriter, ReportsFromTheCallingThreadUpToTheEnd) {
    const Bitmap picture = patchwork(64, 200);
    for (int threads : {1, 6}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ProgressRecorder progress;
        writePngInBands(picture, 9, &progress, threads);
        ASSERT_GE(progress.shares.size(), 2u);
        EXPECT_TRUE(std::is_sorted(progress.shares.begin(), progress.shares.end()));
        EXPECT_DOUBLE_EQ(progress.shares.back(), 1.0);
        EXPECT_TRUE(std::all_of(progress.threads.begin(), progress.threads.end(),
                                [](std::thread::id id) { return id == std::this_thread::get_id(); }));
    }
}

TEST(PngWriter, CancelStopsEveryThread) {
    const Bitmap picture = patchwork(300, 400);
    const int threadsBefore = threadsBeforeWork();
    for (int threads : {1, 8}) {
        for (int cancelAt : {0, 1, 5}) {  // 0: cancelled before the work starts
            SCOPED_TRACE(std::to_string(threads) + " threads, cancelled at report " + std::to_string(cancelAt));
            ProgressRecorder progress(cancelAt);
            if (cancelAt == 0) progress.cancel();
            EXPECT_THROW(writePngInBands(picture, 3, &progress, threads), WorkCancelled);
            EXPECT_LE(progress.shares.size(), static_cast<std::size_t>(std::max(cancelAt, 1)))
                << "the work went on after the cancel";
            EXPECT_EQ(threadsRunning(), threadsBefore);
        }
    }
}

TEST(PngWriter, MemoryCheckRefusesTheOutputOrTheBands) {
    // Noise: the file is as large as the pixels (7 MB), and eight threads'
    // bands take more than the bound on their own.
    Bitmap noise(2000, 1200);
    std::uint32_t state = 5;
    for (int y = 0; y < noise.height(); ++y) {
        std::uint8_t* row = noise.scanLine(y);
        for (int i = 0; i < noise.width() * 3; ++i)
            row[i] = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    }
    const int threadsBefore = threadsBeforeWork();
    struct Bound {
        Bound() { setLargestCheckedBlock(std::uint64_t{5} << 20); }
        ~Bound() { setLargestCheckedBlock(0); }
    };
    for (int threads : {1, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Bound bound;
        EXPECT_THAT([&] { writePng(noise, nullptr, threads); }, throwsError(ErrorKind::OutOfResources));
        EXPECT_EQ(threadsRunning(), threadsBefore);
    }
    EXPECT_EQ(firstDifference(noise, decodedByQt(writePng(noise))), "") << "refused once, fine after";
}

}  // namespace
