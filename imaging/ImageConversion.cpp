#include "imaging/ImageConversion.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/WorkProgress.h"

#include <algorithm>
#include <cstring>

namespace {

// The bytes of a Qt image of the given size and bytes a pixel (rows padded to 4 bytes).
std::uint64_t imageBytes(int width, int height, int bytesPerPixel) {
    return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bytesPerPixel) + 3) / 4 * 4 *
        static_cast<std::uint64_t>(height);
}

}  // namespace

QImage imageFromBitmap(const Bitmap& bitmap) {
    if (bitmap.empty()) return QImage();
    // Checked first: a copy that does not fit would otherwise be a null image
    // at best, and a killed process at worst.
    ensureMemoryFor(imageBytes(bitmap.width(), bitmap.height(), 3));
    // The bitmap's rows are already Qt's BGR888 rows; copied row by row, as
    // rows shared with other pictures lie apart in memory.
    QImage image(bitmap.width(), bitmap.height(), QImage::Format_BGR888);
    if (image.isNull()) throw Error(ErrorKind::OutOfResources);
    for (int y = 0; y < bitmap.height(); ++y)
        std::memcpy(image.scanLine(y), bitmap.constScanLine(y), static_cast<std::size_t>(bitmap.width()) * 3);
    return image;
}

Bitmap bitmapFromImage(const QImage& image, WorkProgress* progress) {
    if (image.isNull()) return Bitmap();
    // The bitmap and, unless the image already has it, the image in the
    // format read from live side by side: both must fit before either is made.
    const bool opaque = !image.hasAlphaChannel();
    const QImage::Format readFormat = opaque ? QImage::Format_BGR888 : QImage::Format_ARGB32_Premultiplied;
    const std::uint64_t converted =
        image.format() == readFormat ? 0 : imageBytes(image.width(), image.height(), opaque ? 3 : 4);
    Bitmap::ensureRoomFor(image.width(), image.height(), converted);
    // Every pixel is written below: no white fill first.
    Bitmap bitmap = Bitmap::uninitialised(image.width(), image.height());
    const QImage read = image.convertToFormat(readFormat);
    if (read.isNull()) throw Error(ErrorKind::OutOfResources);
    const std::uint64_t rows = static_cast<std::uint64_t>(image.height());
    if (opaque) {
        const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 3;
        for (int y = 0; y < read.height(); ++y) {
            std::memcpy(bitmap.scanLine(y), read.constScanLine(y), rowBytes);
            reportProgress(progress, static_cast<std::uint64_t>(y) + 1, rows);
        }
        return bitmap;
    }
    // Premultiplied, a pixel over white is simply c + (255 - alpha) per channel.
    for (int y = 0; y < read.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(read.constScanLine(y));
        std::uint8_t* out = bitmap.scanLine(y);
        for (int x = 0; x < read.width(); ++x) {
            const QRgb p = in[x];
            const int clear = 255 - qAlpha(p);
            out[3 * x] = static_cast<std::uint8_t>(std::min(255, qBlue(p) + clear));
            out[3 * x + 1] = static_cast<std::uint8_t>(std::min(255, qGreen(p) + clear));
            out[3 * x + 2] = static_cast<std::uint8_t>(std::min(255, qRed(p) + clear));
        }
        reportProgress(progress, static_cast<std::uint64_t>(y) + 1, rows);
    }
    return bitmap;
}
