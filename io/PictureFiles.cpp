/*
 * Picks a codec from the file name and moves whole files through it. Loading reads all bytes,
 * decodes them and only then hands the result to the picture. Saving encodes into bytes first and
 * writes them in one call.
 */
#include "io/PictureFiles.h"

#include "imaging/Error.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/files/FileBytes.h"
#include "imaging/files/FileKinds.h"
#include "io/TJPEGImage.h"

#include <QGuiApplication>
#include <QScreen>

void LoadPictureFile(TPicture& picture, const QString& fileName, int screenBitsPerPixel) {
    const PictureKind kind = ReaderFor(fileName);
    if (kind == PictureKind::Unknown) throw Error(UnknownExtensionMessage(fileName));
    const std::vector<std::uint8_t> file = ReadWholeFile(fileName);
    // Decode completely before touching the picture, so a failure leaves it alone.
    if (kind == PictureKind::Bmp) {
        picture.SetBitmap(ReadBmp(file));
    } else {
        // A JPEG is kept as a graphic object, not a bitmap; the screen depth goes to the decoder.
        picture.SetGraphic(std::make_shared<TJPEGImage>(ReadJpeg(file, screenBitsPerPixel)));
    }
}

void SavePictureFile(const Bitmap& picture, const QString& fileName) {
    WriteWholeFile(fileName, SavesAsJpeg(fileName) ? WriteJpeg(picture, kSaveJpegQuality) : WriteBmp(picture));
}

int ScreenBitsPerPixel() {
    // Without a primary screen the depth is taken as 24; the lambda runs only on the first call.
    static const int depth = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->depth() : 24;
    }();
    return depth;
}
