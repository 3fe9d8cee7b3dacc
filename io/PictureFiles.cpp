#include "io/PictureFiles.h"

#include "io/BmpCodec.h"
#include "io/FileBytes.h"
#include "io/FileKinds.h"
#include "io/JpegCodec.h"
#include "io/TJPEGImage.h"
#include "platform/Exception.h"

#include <QGuiApplication>
#include <QScreen>

void LoadPictureFile(TPicture& picture, const QString& fileName, int screenBitsPerPixel) {
    const PictureKind kind = ReaderFor(fileName);
    if (kind == PictureKind::Unknown) throw Exception(UnknownExtensionMessage(fileName));
    const std::vector<std::uint8_t> file = ReadWholeFile(fileName);
    // Decode completely before touching the picture, so a failure leaves it alone.
    if (kind == PictureKind::Bmp) {
        picture.SetBitmap(ReadBmp(file));
    } else {
        picture.SetGraphic(std::make_shared<TJPEGImage>(ReadJpeg(file, screenBitsPerPixel)));
    }
}

void SavePictureFile(const TBitmap& picture, const QString& fileName) {
    WriteWholeFile(fileName, SavesAsJpeg(fileName) ? WriteJpeg(picture, kSaveJpegQuality) : WriteBmp(picture));
}

int ScreenBitsPerPixel() {
    static const int depth = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->depth() : 24;
    }();
    return depth;
}
