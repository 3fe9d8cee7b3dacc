#include "imaging/ClipboardPictures.h"

#include "imaging/Error.h"
#include "imaging/ImageConversion.h"
#include "imaging/MemoryBudget.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/codecs/PngCodec.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

namespace {

const QString kQtImage = QStringLiteral("application/x-qt-image");
const QString kPng = QStringLiteral("image/png");
const QString kBmp = QStringLiteral("image/bmp");
const QString kJpeg = QStringLiteral("image/jpeg");
const QString kXpm = QStringLiteral("image/xpm");

// Qt's image formats as MIME types, PNG first, as Qt's clipboard lists them.
QStringList imageMimeTypes(const QList<QByteArray>& formats) {
    QStringList types;
    for (const QByteArray& format : formats) {
        const QString type = QStringLiteral("image/") + QString::fromLatin1(format).toLower();
        if (!types.contains(type)) types << type;
    }
    types.removeAll(kPng);
    types.prepend(kPng);
    return types;
}

// A BMP file's bytes straight into the clipboard's byte array, checked
// against the memory first.
class ByteArraySink : public ByteSink {
public:
    explicit ByteArraySink(std::uint64_t size) {
        ensureMemoryFor(size);
        bytes_.reserve(static_cast<qsizetype>(size));
    }
    void write(std::span<const std::span<const std::uint8_t>> pieces) override {
        for (const std::span<const std::uint8_t> piece : pieces)
            bytes_.append(reinterpret_cast<const char*>(piece.data()), static_cast<qsizetype>(piece.size()));
    }
    QByteArray take() { return std::move(bytes_); }

private:
    QByteArray bytes_;
};

QByteArray bmpBytes(const Bitmap& picture, WorkProgress* progress) {
    const std::uint64_t rows = picture.empty() ? 0 : static_cast<std::uint64_t>(picture.height());
    ByteArraySink sink(kBmpHeadersSize + static_cast<std::uint64_t>(Bitmap::strideFor(picture.width())) * rows);
    writeBmp(picture, sink, progress);
    return sink.take();
}

// What Qt's image writers take at most for a picture, besides the picture
// and the image of it they write from (checked when it is made): the 32-bit
// copy most of them make of that image first (4 bytes a pixel), and the
// bytes they write, up to 4 a pixel (XPM's characters; PPM writes 3); XPM
// also keeps an entry for each colour it meets, one a pixel at most. Blocks
// the size of the picture that the writers take without asking.
std::uint64_t qtWriterBytes(const Bitmap& picture, const QString& mimeType) {
    if (picture.empty()) return 0;
    const auto pixels = static_cast<std::uint64_t>(picture.width()) * static_cast<std::uint64_t>(picture.height());
    constexpr std::uint64_t kBytesPerPixel = 4 + 4;
    constexpr std::uint64_t kColourEntryBytes = 64;
    constexpr std::uint64_t kMostColours = std::uint64_t{1} << 24;
    const std::uint64_t colours = mimeType == kXpm ? std::min(pixels, kMostColours) * kColourEntryBytes : 0;
    return pixels * kBytesPerPixel + colours;
}

}  // namespace

QStringList copiedPictureFormats() {
    return QStringList{kQtImage} + imageMimeTypes(QImageWriter::supportedImageFormats());
}

QByteArray encodeCopiedPicture(const Bitmap& picture, const QString& mimeType, WorkProgress* progress) {
    if (mimeType == kPng || mimeType == kQtImage) return writePng(picture, progress);
    if (mimeType == kBmp) return bmpBytes(picture, progress);
    // The rest are rarely asked for: Qt writes them from an image of the
    // picture, as it always did, after the memory check for what its
    // writers take besides.
    ensureMemoryFor(qtWriterBytes(picture, mimeType));
    const QImage image = imageFromBitmap(picture);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, mimeType.mid(mimeType.indexOf(QLatin1Char('/')) + 1).toLatin1().toUpper());
    if (!writer.write(image)) return QByteArray();
    reportProgress(progress, 1, 1);
    return bytes;
}

QStringList pastedPictureFormats() {
    QStringList formats{kPng, kBmp, kJpeg};
    for (const QString& type : imageMimeTypes(QImageReader::supportedImageFormats()))
        if (!formats.contains(type)) formats << type;
    return formats;
}

QString pastedPictureFormat(const QStringList& offered) {
    for (const QString& format : pastedPictureFormats())
        if (offered.contains(format)) return format;
    return QString();
}

Bitmap decodePastedPicture(const QString& mimeType, std::span<const std::uint8_t> bytes, int screenBitsPerPixel,
                           WorkProgress* progress) {
    // Empty bytes hold no picture, whatever a reader makes of them.
    if (bytes.empty()) throw Error(ErrorKind::UnsupportedClipboardFormat);
    if (mimeType == kPng) return readPng(bytes, progress);
    if (mimeType == kBmp) return readBmp(bytes, progress);
    if (mimeType == kJpeg) return readJpeg(bytes, screenBitsPerPixel, progress);
    const QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, mimeType.mid(mimeType.indexOf(QLatin1Char('/')) + 1).toLatin1());
    const QSize size = reader.size();
    if (!size.isValid()) throw Error(ErrorKind::UnsupportedClipboardFormat);
    // Qt decodes to 32 bits a pixel, then the bitmap is made from that.
    Bitmap::ensureRoomFor(size.width(), size.height(), static_cast<std::uint64_t>(size.width()) * 4 * size.height());
    const QImage image = reader.read();
    if (image.isNull()) throw Error(ErrorKind::UnsupportedClipboardFormat);
    return bitmapFromImage(image, progress);
}
