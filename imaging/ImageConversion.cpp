#include "imaging/ImageConversion.h"

#include "imaging/Error.h"

#include <algorithm>
#include <cstring>

QImage ImageFromBitmap(const Bitmap& bitmap) {
    if (bitmap.Empty()) return QImage();
    // The bitmap's rows are already Qt's BGR888 rows; copied row by row, as
    // rows shared with other pictures lie apart in memory.
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
    if (image.isNull()) throw Error(kOutOfResources);
    for (int y = 0; y < bitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.ScanLine(y), static_cast<std::size_t>(bitmap.Width()) * 3);
    return image;
}

Bitmap BitmapFromImage(const QImage& image) {
    if (image.isNull()) return Bitmap();
    Bitmap bitmap(image.width(), image.height());
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 3;
    if (!image.hasAlphaChannel()) {
        const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
        if (bgr.isNull()) throw Error(kOutOfResources);
        for (int y = 0; y < bgr.height(); ++y) std::memcpy(bitmap.ScanLine(y), bgr.constScanLine(y), rowBytes);
        return bitmap;
    }
    // Premultiplied, a pixel over white is simply c + (255 - alpha) per channel.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (argb.isNull()) throw Error(kOutOfResources);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        std::uint8_t* out = bitmap.ScanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = in[x];
            const int clear = 255 - qAlpha(p);
            out[3 * x] = static_cast<std::uint8_t>(std::min(255, qBlue(p) + clear));
            out[3 * x + 1] = static_cast<std::uint8_t>(std::min(255, qGreen(p) + clear));
            out[3 * x + 2] = static_cast<std::uint8_t>(std::min(255, qRed(p) + clear));
        }
    }
    return bitmap;
}
