/*
 * Converts between the program's bitmaps and Qt images. A bitmap row holds three bytes a pixel
 * with blue first, while RGB888 has red first, so each pixel's first and third bytes swap. An
 * incoming image of any format is first made premultiplied ARGB and then flattened onto white.
 */
#include "io/ImageConversion.h"

#include <algorithm>

QImage ImageFromBitmap(const TBitmap& bitmap) {
    if (bitmap.Empty()) return QImage();
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB888);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* in = bitmap.ScanLine(y);
        std::uint8_t* out = image.scanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    return image;
}

TBitmap BitmapFromImage(const QImage& image) {
    if (image.isNull()) return TBitmap();
    // Premultiplied, a pixel over white is simply c + (255 - alpha) per channel.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    TBitmap bitmap(argb.width(), argb.height());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        std::uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = in[x];
            // Example: half-transparent pure red, premultiplied (128, 0, 0) with alpha 128, gives
            // clear 127, so blue 127, green 127 and red 255.
            const int clear = 255 - qAlpha(p);
            out[3 * x] = static_cast<std::uint8_t>(std::min(255, qBlue(p) + clear));
            out[3 * x + 1] = static_cast<std::uint8_t>(std::min(255, qGreen(p) + clear));
            out[3 * x + 2] = static_cast<std::uint8_t>(std::min(255, qRed(p) + clear));
        }
    }
    return bitmap;
}
