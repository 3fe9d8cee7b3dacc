// BMP files opened and saved piece by piece: pictures read from the file in
// windows and bands, files that are no picture refused before they are read,
// saves that write exactly the format's bytes, and failed or cancelled saves
// that leave the old file as it was.
#include "CodecTestSupport.h"
#include "imaging/WorkProgress.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/files/FileBytes.h"
#include "imaging/files/PictureFiles.h"
#include "support/Errors.h"
#include "support/FileSizeLimit.h"
#include "support/ProgressRecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <jerror.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

using namespace codec_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes b(count);
    for (std::uint8_t& v : b) v = static_cast<std::uint8_t>(random());
    return b;
}

// A BMP file with a 40-byte info header, a colour table of 4-byte entries
// and the pixel data right after it.
Bytes bmpFile(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression, const Bytes& palette,
              const Bytes& pixels) {
    Bytes body = palette;
    body.insert(body.end(), pixels.begin(), pixels.end());
    return bmpWithHeaders(
        {width, height, bits, compression, compression ? static_cast<std::uint32_t>(pixels.size()) : 0u,
         static_cast<std::uint32_t>(54 + palette.size()), static_cast<std::uint32_t>(palette.size() / 4)},
        body);
}

// A file of one form, and where each pixel's colour comes from: the pixel at
// x of the row stored r-th, from the file cut after `cut` bytes.
struct Form {
    std::string name;
    std::int32_t width, height;  // as in the header: a negative height stores the top row first
    Bytes file;
    std::function<Rgb(const Bytes& file, std::size_t cut, int x, int r)> colour;
};

// A byte of the file cut after `cut` bytes: missing bytes count as 0.
std::uint8_t byteAt(const Bytes& file, std::size_t cut, std::size_t at) { return at < cut ? file[at] : 0; }

Rgb entry(const Bytes& palette, unsigned index) {
    return {palette[4 * index + 2], palette[4 * index + 1], palette[4 * index]};
}

// Uncompressed rows of 1, 4, 8, 24 or 32 bits a pixel.
Form uncompressed(std::string name, std::int32_t width, std::int32_t height, int bits) {
    const std::size_t rows = static_cast<std::size_t>(std::abs(height));
    const std::size_t rowLength = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    const Bytes palette = bits <= 8 ? randomBytes(4u << bits, 1) : Bytes();
    const std::size_t start = 54 + palette.size();
    Form form{std::move(name), width, height,
              bmpFile(width, height, bits, 0, palette, randomBytes(rows * rowLength, 2)), nullptr};
    form.colour = [=](const Bytes& file, std::size_t cut, int x, int r) -> Rgb {
        const std::size_t row = start + static_cast<std::size_t>(r) * rowLength;
        const std::size_t pixel = static_cast<std::size_t>(x);
        switch (bits) {
        case 1: return entry(palette, (byteAt(file, cut, row + pixel / 8) >> (7 - pixel % 8)) & 1);
        case 4: return entry(palette, (byteAt(file, cut, row + pixel / 2) >> (pixel % 2 ? 0 : 4)) & 15);
        case 8: return entry(palette, byteAt(file, cut, row + pixel));
        default: {
            const std::size_t at = row + pixel * static_cast<std::size_t>(bits / 8);
            return {byteAt(file, cut, at + 2), byteAt(file, cut, at + 1), byteAt(file, cut, at)};
        }
        }
    };
    return form;
}

// Run-length data of absolute runs only (255 pixels each, padded to even),
// so that every pixel's index lies at a known place in the file.
Form absoluteRuns(std::string name, int runsPerRow, int rows) {
    const Bytes palette = randomBytes(1024, 3);
    const std::size_t runBytes = 2 + 255 + 1;
    const std::size_t rowBytes = static_cast<std::size_t>(runsPerRow) * runBytes + 2;
    const Bytes indexes = randomBytes(static_cast<std::size_t>(runsPerRow) * 255 * static_cast<std::size_t>(rows), 4);
    Bytes data;
    for (int r = 0; r < rows; ++r) {
        for (int run = 0; run < runsPerRow; ++run) {
            data.insert(data.end(), {0, 255});
            const auto first = indexes.begin() + (static_cast<std::ptrdiff_t>(r) * runsPerRow + run) * 255;
            data.insert(data.end(), first, first + 255);
            data.push_back(0);
        }
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    const std::size_t start = 54 + palette.size();
    Form form{std::move(name), runsPerRow * 255, rows, bmpFile(runsPerRow * 255, rows, 8, 1, palette, data), nullptr};
    form.colour = [=](const Bytes& file, std::size_t cut, int x, int r) {
        const std::size_t at = start + static_cast<std::size_t>(r) * rowBytes +
            static_cast<std::size_t>(x / 255) * runBytes + 2 + static_cast<std::size_t>(x % 255);
        return entry(palette, at < cut ? file[at] : 0);
    };
    return form;
}

// The picture that the form's file cut after `cut` bytes shows.
Bitmap expectedPicture(const Form& form, std::size_t cut) {
    const int rows = std::abs(form.height);
    Bitmap picture(form.width, rows);
    for (int r = 0; r < rows; ++r) {
        std::uint8_t* row = picture.scanLine(form.height > 0 ? rows - 1 - r : r);
        for (int x = 0; x < form.width; ++x, row += 3) {
            const Rgb c = form.colour(form.file, cut, x, r);
            row[0] = c.b, row[1] = c.g, row[2] = c.r;
        }
    }
    return picture;
}

// Whether the bytes that pad each row to 4 bytes are 0, as the bitmap keeps
// them whatever the file holds there.
bool paddingIsZero(const Bitmap& picture) {
    const std::size_t used = static_cast<std::size_t>(picture.width()) * 3;
    for (int y = 0; y < picture.height(); ++y)
        for (std::size_t i = used; i < static_cast<std::size_t>(picture.rowStride()); ++i)
            if (picture.constScanLine(y)[i] != 0) return false;
    return true;
}

// Files whose rows are longer than a window of the reader's, or whose rows
// run over several windows and bands, whole and cut at a few places: one
// byte into the pixels, inside a later window, inside the last row.
TEST(BmpFiles, OpenPixelForPixelWhateverTheRowsSize) {
    const Form forms[] = {
        uncompressed("8 bits, a row longer than a window", 1100003, 1, 8),
        uncompressed("8 bits, rows across windows", 1001, 1100, 8),
        uncompressed("4 bits, a row longer than a window", 2200001, 1, 4),
        uncompressed("1 bit", 2001, 30, 1),
        uncompressed("24 bits, odd width, bottom row first", 1001, 1100, 24),
        uncompressed("24 bits, top row first", 999, -400, 24),
        uncompressed("32 bits, top row first, rows longer than a window", 270001, -2, 32),
        absoluteRuns("run-length data across windows", 4, 1100),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("form.bmp");
    for (const Form& form : forms) {
        const std::size_t size = form.file.size();
        const std::size_t pixels = size - (form.file[10] | form.file[11] << 8);
        for (const std::size_t cut : {size, size - pixels + 1, size - pixels / 3, size - 2}) {
            SCOPED_TRACE(form.name + ", cut after " + std::to_string(cut) + " of " + std::to_string(size) + " bytes");
            const Bytes file(form.file.begin(), form.file.begin() + static_cast<std::ptrdiff_t>(cut));
            writeFileBytes(path.toStdString(), file);
            const Bitmap expected = expectedPicture(form, cut);
            const Bitmap fromFile = readPictureFile(path, 24), fromMemory = readBmp(file);
            EXPECT_TRUE(fromFile == expected) << "from the file: " << firstDifference(expected, fromFile);
            EXPECT_TRUE(fromMemory == expected) << "from memory: " << firstDifference(expected, fromMemory);
            EXPECT_TRUE(paddingIsZero(fromFile) && paddingIsZero(fromMemory));
        }
    }
}

std::uint64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string field;
    std::uint64_t value = 0;
    while (io >> field >> value)
        if (field == "rchar:") return value;
    return 0;
}

// A file that is no BMP is refused from its first bytes, and one beyond the
// largest picture from its size, whatever it holds: neither is read whole.
TEST(BmpFiles, AHugeFileThatIsNoBmpIsRefusedWithoutReadingIt) {
    QTemporaryDir dir;
    const std::pair<qint64, ErrorKind> cases[] = {
        {qint64{2900} * 1000 * 1000, ErrorKind::BitmapNotValid},
        {qint64{4} << 30, ErrorKind::OutOfResources},
    };
    for (const auto& [size, kind] : cases) {
        SCOPED_TRACE(size);
        QFile file(dir.filePath("x.bmp"));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) GTEST_SKIP() << "no sparse file of that size here";
        file.close();
        const std::uint64_t before = bytesReadSoFar();
        EXPECT_THAT([&] { readPictureFile(file.fileName(), 24); }, throwsError(kind));
        EXPECT_LT(bytesReadSoFar() - before, 64u << 10);
        file.remove();
    }
}

// An empty file is no picture; nor is a name for something that reads as
// empty, such as the process's own memory (whose size reads as 0).
TEST(BmpFiles, AnEmptyFileIsNoPicture) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        ErrorKind kind;
        MessageArgument argument;
    } cases[] = {
        {"empty.bmp", ErrorKind::BitmapNotValid, {}},
        {"empty.jpg", ErrorKind::Jpeg, JERR_INPUT_EMPTY},
        {"mem.bmp", ErrorKind::BitmapNotValid, {}},
        {"mem.jpg", ErrorKind::Jpeg, JERR_INPUT_EMPTY},
    };
    for (const auto& [name, kind, argument] : cases) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QString::fromUtf8(name));
        if (path.contains("mem"))
            ASSERT_TRUE(QFile::link("/proc/self/mem", path));
        else
            writeFileBytes(path.toStdString(), {});
        EXPECT_THAT([&] { readPictureFile(path, 24); }, throwsError(kind, argument));
    }
}

// The 24-bit file of a picture worked out field by field: headers, then the
// rows from the bottom up with zeros to 4 bytes.
Bytes expectedFile(const Bitmap& picture) {
    const std::size_t rowLength = (static_cast<std::size_t>(picture.width()) * 3 + 3) / 4 * 4;
    Bytes rows;
    for (int y = picture.height() - 1; y >= 0; --y) {
        for (int x = 0; x < picture.width(); ++x) {
            const Rgb c = pixelAt(picture, x, y);
            rows.insert(rows.end(), {c.b, c.g, c.r});
        }
        rows.resize(rows.size() + rowLength - static_cast<std::size_t>(picture.width()) * 3, 0);
    }
    return bmpWithHeaders({picture.width(), picture.height(), 24, 0, static_cast<std::uint32_t>(rows.size())}, rows);
}

// A picture that shares most of its rows with another and has copies of its
// own of the bands it changed: its rows lie in separate blocks.
Bitmap editedCopy(const Bitmap& original) {
    Bitmap edited = original;
    for (const int y : {0, original.height() / 2, original.height() - 1}) edited.scanLine(y)[0] ^= 0xFF;
    return edited;
}

TEST(BmpFiles, SavedBytesAreTheFormatsExactly) {
    const Bitmap tall = syntheticPhoto(3, 2000, 5);
    const Bitmap large = syntheticPhoto(1001, 1100, 6);
    const std::pair<const char*, Bitmap> pictures[] = {
        {"1 x 1", syntheticPhoto(1, 1)},
        {"5 x 3", syntheticPhoto(5, 3)},
        {"4 x 5, no padding", syntheticPhoto(4, 5)},
        {"3 x 2000, more rows than a write takes", editedCopy(tall)},
        {"1001 x 1100, bands of shared and own rows", editedCopy(large)},
    };
    QTemporaryDir dir;
    for (const auto& [name, picture] : pictures) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath("out.bmp");
        savePictureFile(picture, path);
        const Bytes expected = expectedFile(picture);
        EXPECT_TRUE(readFileBytes(path.toStdString()) == expected);
        EXPECT_TRUE(writeBmp(picture) == expected);
    }
}

// Checks that the folder holds only old.bmp, with the old bytes.
void expectOldFileKept(const QTemporaryDir& dir, const Bytes& old) {
    EXPECT_TRUE(readFileBytes(dir.filePath("old.bmp").toStdString()) == old) << "the old file was changed";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"old.bmp"});
}

// The disk refuses the file part way (a file-size limit works for root too):
// inside the headers, inside the first band of rows, in a later one.
TEST(BmpFiles, ASaveThatCannotCompleteLeavesTheOldFileAsItWas) {
    const Bitmap picture = syntheticPhoto(1001, 1100, 7);
    QTemporaryDir dir;
    const Bytes old = randomBytes(5000, 8);
    for (const rlim_t limit : {rlim_t{20}, rlim_t{5000}, rlim_t{2000000}}) {
        SCOPED_TRACE(limit);
        writeFileBytes(dir.filePath("old.bmp").toStdString(), old);
        std::optional<ErrorKind> error;
        {
            const FileSizeLimit small(limit);
            error = errorKindOf([&] { savePictureFile(picture, dir.filePath("old.bmp")); });
        }
        EXPECT_EQ(error, ErrorKind::StreamWrite);
        expectOldFileKept(dir, old);
    }
}

// Cancelled at the first report, the second, and the last two: an open stops
// there; a save stops there and leaves the old file as it was, also when
// every row is written and only the sync and the rename are left.
TEST(BmpFiles, CancelAnywhereLeavesEverythingAsItWas) {
    const Bitmap picture = syntheticPhoto(1001, 1100, 9);
    QTemporaryDir dir, probes;
    const QString in = probes.filePath("in.bmp");
    savePictureFile(picture, in);
    const Bytes old = randomBytes(5000, 10);
    writeFileBytes(dir.filePath("old.bmp").toStdString(), old);

    ProgressRecorder allOpen, allSave;
    readPictureFile(in, 24, &allOpen);
    savePictureFile(picture, probes.filePath("probe.bmp"), &allSave);
    ASSERT_GE(allOpen.reports(), 4);
    ASSERT_GE(allSave.reports(), 4);
    for (const int stopAt : {1, 2, allOpen.reports() - 1, allOpen.reports()}) {
        SCOPED_TRACE("open, stop at report " + std::to_string(stopAt));
        ProgressRecorder stopping(stopAt);
        EXPECT_THROW(readPictureFile(in, 24, &stopping), WorkCancelled);
        EXPECT_EQ(stopping.reports(), stopAt);
    }
    for (const int stopAt : {1, 2, allSave.reports() - 1, allSave.reports()}) {
        SCOPED_TRACE("save, stop at report " + std::to_string(stopAt));
        ProgressRecorder stopping(stopAt);
        EXPECT_THROW(savePictureFile(picture, dir.filePath("old.bmp"), &stopping), WorkCancelled);
        EXPECT_EQ(stopping.reports(), stopAt);
        expectOldFileKept(dir, old);
    }
}

}  // namespace
