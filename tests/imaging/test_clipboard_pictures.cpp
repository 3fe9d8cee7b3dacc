// Pictures as the clipboard carries them: the formats a copy offers, the
// bytes of each read back by Qt's own readers (the reference other programs
// use), the format a paste takes, and pasted bytes decoded with the same
// limits as opening a file.
#include "CodecTestSupport.h"
#include "imaging/ClipboardPictures.h"
#include "imaging/Error.h"
#include "imaging/ImageConversion.h"
#include "imaging/MemoryBudgetForTests.h"
#include "imaging/codecs/JpegCodec.h"
#include "support/Errors.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <utility>
#include <variant>

#include <gtest/gtest.h>

namespace {

// Views the array's bytes as unsigned bytes without copying them, so the span is only usable while
// the array lives unchanged.
std::span<const std::uint8_t> Span(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// A failed load is recorded as a test failure but still returns the converted empty image, so the
// caller's comparison reports the mismatch too.
Bitmap decodedByQt(const QByteArray& bytes, const char* format) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(bytes, format)) << format;
    return bitmapFromImage(image);
}

TEST(ClipboardPictures, ACopyOffersQtsImageTypeThenEveryFormatQtWritesPngFirst) {
    const QStringList formats = copiedPictureFormats();
    ASSERT_GE(formats.size(), 3);
    // The program's own image type comes first and PNG second; the loop then requires an image/
    // entry for each format Qt's writers list.
    EXPECT_EQ(formats[0], QStringLiteral("application/x-qt-image"));
    EXPECT_EQ(formats[1], QStringLiteral("image/png"));
    for (const QByteArray& format : QImageWriter::supportedImageFormats())
        EXPECT_TRUE(formats.contains(QStringLiteral("image/") + QString::fromLatin1(format))) << format.data();
}

TEST(ClipboardPictures, LosslessFormatsReadBackAsThePicture) {
    const Bitmap picture = codec_test::syntheticPhoto(37, 23);
    const struct {
        const char* mime;
        const char* format;
    } cases[] = {{"image/png", "PNG"}, {"application/x-qt-image", "PNG"}, {"image/bmp", "BMP"}, {"image/ppm", "PPM"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mime);
        const Bitmap back = decodedByQt(encodeCopiedPicture(picture, QString::fromLatin1(c.mime)), c.format);
        EXPECT_EQ(codec_test::firstDifference(picture, back), "");
    }
}

// Qt's writers copy the image they are given and grow the bytes they write
// without asking: a format they write is refused before they start when
// that does not fit besides the image, which alone would.
TEST(ClipboardPictures, AFormatQtWritesIsRefusedWhenWhatItsWriterTakesDoesNotFit) {
    const Bitmap picture = codec_test::syntheticPhoto(1000, 1000);
    // At 3 bytes per pixel, 1000 × 1000 pixels take 3,000,000 bytes, so the 6 MB cap holds the
    // picture's image and one copy but not a writer's growing output as well.
    setLargestCheckedBlock(std::uint64_t{6} << 20);  // two images of 3 MB
    for (const char* mime : {"image/ppm", "image/xpm", "image/jpeg"}) {
        SCOPED_TRACE(mime);
        // Converting alone fits under the cap, so each refusal below must come from the check made
        // for the writer.
        EXPECT_NO_THROW(imageFromBitmap(picture));
        EXPECT_THAT([&] { encodeCopiedPicture(picture, QString::fromLatin1(mime)); },
                    throwsError(ErrorKind::OutOfResources));
    }
    // Every check above is an EXPECT, so this reset is always reached and later tests run without
    // the cap.
    setLargestCheckedBlock(0);
}

TEST(ClipboardPictures, APasteTakesTheProgramsOwnReadersFirst) {
    const struct {
        QStringList offered;
        const char* taken;
    } cases[] = {
        {{"TARGETS", "image/bmp", "image/png"}, "image/png"},
        {{"image/jpeg", "image/bmp"}, "image/bmp"},
        {{"image/gif", "image/jpeg"}, "image/jpeg"},
        {{"text/plain", "image/gif"}, "image/gif"},
        {{"text/plain", "UTF8_STRING"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(pastedPictureFormat(c.offered), QString::fromLatin1(c.taken));
    }
}

TEST(ClipboardPictures, PastedBytesDecodeAsTheirFormatSays) {
    const Bitmap picture = codec_test::syntheticPhoto(19, 11);
    for (const char* mime : {"image/png", "image/bmp"}) {
        SCOPED_TRACE(mime);
        const QByteArray bytes = encodeCopiedPicture(picture, QString::fromLatin1(mime));
        EXPECT_EQ(codec_test::firstDifference(picture, decodePastedPicture(QString::fromLatin1(mime), Span(bytes), 24)),
                  "");
    }
    // JPEG as opening a file decodes it; other formats through Qt.
    const std::vector<std::uint8_t> jpeg = writeJpeg(picture, 90);
    // JPEG loses detail, so the pasted result is compared with the file reader's decoding of the
    // same bytes, not with the picture.
    EXPECT_EQ(decodePastedPicture(QStringLiteral("image/jpeg"), jpeg, 24), readJpeg(jpeg, 24));
    QByteArray ppm;
    QBuffer buffer(&ppm);
    buffer.open(QIODevice::WriteOnly);
    // Qt writes the PPM here, so the paste is tested on bytes from the reference writer.
    ASSERT_TRUE(imageFromBitmap(picture).save(&buffer, "PPM"));
    EXPECT_EQ(decodePastedPicture(QStringLiteral("image/x-portable-pixmap"), Span(ppm), 24), picture);
}

TEST(ClipboardPictures, BytesWithoutAPictureAndHostileOnesAreRefusedAsAFileWouldBe) {
    const std::vector<std::uint8_t> scans = codec_test::progressiveGreyWithEmptyScans(8000, 8000, 20000);
    int refusedAt = 0;
    try {
        // Records the scan count at which the file reader gives up, so that the paste can be
        // required to stop at the very same count.
        readJpeg(scans, 24);
    } catch (const Error& e) {
        ASSERT_EQ(e.kind(), ErrorKind::JpegTooManyScans);
        refusedAt = std::get<int>(e.argument());
    }
    EXPECT_THAT([&] { decodePastedPicture(QStringLiteral("image/jpeg"), scans, 24); },
                throwsError(ErrorKind::JpegTooManyScans, refusedAt));

    const QByteArray broken("\x89PNG\r\n\x1a\n but not really");
    const std::pair<const char*, ErrorKind> refusals[] = {{"image/png", ErrorKind::UnsupportedClipboardFormat},
                                                          {"image/gif", ErrorKind::UnsupportedClipboardFormat},
                                                          {"image/bmp", ErrorKind::BitmapNotValid}};
    for (const auto& [mime, kind] : refusals) {
        SCOPED_TRACE(mime);
        EXPECT_THAT([&] { decodePastedPicture(QString::fromLatin1(mime), Span(broken), 24); }, throwsError(kind));
        EXPECT_THAT([&] { decodePastedPicture(QString::fromLatin1(mime), {}, 24); },
                    throwsError(ErrorKind::UnsupportedClipboardFormat));
    }
}

TEST(ClipboardPictures, AFormatQtDecodesIsCheckedForMemoryBeforeItIsDecoded) {
    // A PPM header claiming 20000 x 20000 pixels, and nothing after it.
    const QByteArray claim("P6\n20000 20000\n255\n");
    // 20000 × 20000 pixels at 3 bytes each is 1.2 billion bytes, well over the 256 MB cap, so the
    // refusal comes before any pixel is read.
    setLargestCheckedBlock(std::uint64_t{256} << 20);
    EXPECT_THAT([&] { decodePastedPicture(QStringLiteral("image/x-portable-pixmap"), Span(claim), 24); },
                throwsError(ErrorKind::OutOfResources));
    setLargestCheckedBlock(0);
}

}  // namespace
