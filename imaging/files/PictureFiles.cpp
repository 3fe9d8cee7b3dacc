#include "imaging/files/PictureFiles.h"

#include "imaging/Error.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/files/FileBytes.h"
#include "imaging/files/FileKinds.h"

Bitmap ReadPictureFile(const QString& fileName, int screenBitsPerPixel) {
    const PictureKind kind = ReaderFor(fileName);
    if (kind == PictureKind::Unknown) throw Error(UnknownExtensionMessage(fileName));
    const std::vector<std::uint8_t> file = ReadWholeFile(fileName);
    return kind == PictureKind::Bmp ? ReadBmp(file) : ReadJpeg(file, screenBitsPerPixel);
}

void SavePictureFile(const Bitmap& picture, const QString& fileName) {
    WriteWholeFile(fileName, SavesAsJpeg(fileName) ? WriteJpeg(picture, kSaveJpegQuality) : WriteBmp(picture));
}
