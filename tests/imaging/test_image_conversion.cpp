// Pictures to and from Qt's images, as the clipboard passes them.
#include "imaging/ImageConversion.h"
#include "support/Pictures.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// Reorders Qt's packed colour into Bgr's blue, green, red fields and drops alpha, so that the
// image's pixels compare field by field with the bitmap's.
Bgr bgrOf(QRgb c) { return {std::uint8_t(qBlue(c)), std::uint8_t(qGreen(c)), std::uint8_t(qRed(c))}; }

// Over white, with round-to-nearest on the straight colour: c·a/255 + 255 − a.
std::uint8_t overWhite(int c, int a) { return static_cast<std::uint8_t>((c * a + 127) / 255 + 255 - a); }

TEST(ImageConversion, BitmapToImageKeepsEveryPixel) {
    const Bitmap pattern = patternBitmap(37, 11);
    const QImage image = imageFromBitmap(pattern);
    ASSERT_EQ(image.size(), QSize(37, 11));
    EXPECT_FALSE(image.hasAlphaChannel());
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 37; ++x) ASSERT_EQ(bgrOf(image.pixel(x, y)), pixelAt(pattern, x, y)) << x << ", " << y;
    // A default Bitmap must give a null image rather than a zero-sized one.
    EXPECT_TRUE(imageFromBitmap(Bitmap()).isNull());
}

TEST(ImageConversion, ImagesOfEveryKindBecomeTheSameBitmap) {
    const Bitmap pattern = patternBitmap(19, 7);
    const QImage rgb = imageFromBitmap(pattern);
    // Each format is converted from the same opaque image, so every one of them must come back to
    // exactly the pattern, including the 16-bit RGBA64.
    for (QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888,
          QImage::Format_BGR888, QImage::Format_RGBA8888, QImage::Format_RGBA64}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(bitmapFromImage(rgb.convertToFormat(format)), pattern);
    }

    QImage indexed(3, 2, QImage::Format_Indexed8);
    // Index 0 for every pixel by fill, index 1 only at (2, 1); Bgr reverses qRgb's order, so
    // qRgb(10, 20, 30) reads back as Bgr{30, 20, 10}.
    indexed.setColorTable({qRgb(10, 20, 30), qRgb(250, 0, 128)});
    indexed.fill(0);
    indexed.setPixel(2, 1, 1);
    const Bitmap fromIndexed = bitmapFromImage(indexed);
    EXPECT_EQ(pixelAt(fromIndexed, 0, 0), (Bgr{30, 20, 10}));
    EXPECT_EQ(pixelAt(fromIndexed, 2, 1), (Bgr{128, 0, 250}));

    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.setPixel(0, 0, qRgb(77, 77, 77));
    grey.setPixel(1, 0, qRgb(200, 200, 200));
    const Bitmap fromGrey = bitmapFromImage(grey);
    EXPECT_EQ(pixelAt(fromGrey, 0, 0), (Bgr{77, 77, 77}));
    EXPECT_EQ(pixelAt(fromGrey, 1, 0), (Bgr{200, 200, 200}));

    EXPECT_TRUE(bitmapFromImage(QImage()).empty());
}

TEST(ImageConversion, TransparencyShowsOverWhite) {
    const int alphas[] = {0, 1, 64, 128, 200, 254, 255};
    QImage image(7, 1, QImage::Format_ARGB32);
    // Alpha 128 on red 10, for example: (1280 + 127) / 255 = 5, then 5 + 255 − 128 = 132.
    for (int i = 0; i < 7; ++i) image.setPixel(i, 0, qRgba(10, 100, 240, alphas[i]));
    const Bitmap b = bitmapFromImage(image);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(alphas[i]);
        const Bgr p = pixelAt(b, i, 0);
        // A tolerance of 1 allows the conversion to round differently from overWhite.
        EXPECT_NEAR(p.r, overWhite(10, alphas[i]), 1);
        EXPECT_NEAR(p.g, overWhite(100, alphas[i]), 1);
        EXPECT_NEAR(p.b, overWhite(240, alphas[i]), 1);
    }
    // The two ends must be exact: alpha 0 gives pure white, and alpha 255 gives the colour
    // unchanged.
    EXPECT_EQ(pixelAt(b, 0, 0), (Bgr{255, 255, 255}));
    EXPECT_EQ(pixelAt(b, 6, 0), (Bgr{240, 100, 10}));
}

}  // namespace
