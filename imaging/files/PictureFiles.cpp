#include "imaging/files/PictureFiles.h"

#include "imaging/Error.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/files/FileBytes.h"
#include "imaging/files/FileContents.h"
#include "imaging/files/FileKinds.h"

Bitmap ReadPictureFile(const QString& fileName, int screenBitsPerPixel) {
    const PictureKind kind = ReaderFor(fileName);
    if (kind == PictureKind::Unknown) throw Error(UnknownExtensionMessage(fileName));
    // The file's bytes go before the picture is put in place: the picture is
    // decoded straight into the bitmap that is returned.
    const FileContents file(fileName);
    return kind == PictureKind::Bmp ? ReadBmp(file.Bytes()) : ReadJpeg(file.Bytes(), screenBitsPerPixel);
}

void SavePictureFile(const Bitmap& picture, const QString& fileName) {
    WriteWholeFile(fileName, SavesAsJpeg(fileName) ? WriteJpeg(picture, kSaveJpegQuality) : WriteBmp(picture));
}
