#include "imaging/files/PictureFiles.h"

#include "imaging/Error.h"
#include "imaging/WorkProgress.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/files/FileBytes.h"
#include "imaging/files/FileKinds.h"

#include <optional>

Bitmap ReadPictureFile(const QString& fileName, int screenBitsPerPixel) {
    const PictureKind kind = ReaderFor(fileName);
    if (kind == PictureKind::Unknown) throw Error(UnknownExtensionMessage(fileName));
    // Reading the bytes is the quicker part; decoding them the longer one.
    std::optional<ProgressStep> step(std::in_place, 0.0, 0.2);
    const FileContents file = ReadWholeFile(fileName);
    step.emplace(0.2, 1.0);
    return kind == PictureKind::Bmp ? ReadBmp(file) : ReadJpeg(file, screenBitsPerPixel);
}

void SavePictureFile(const Bitmap& picture, const QString& fileName) {
    std::optional<ProgressStep> step(std::in_place, 0.0, 0.7);
    const std::vector<std::uint8_t> bytes =
        SavesAsJpeg(fileName) ? WriteJpeg(picture, kSaveJpegQuality) : WriteBmp(picture);
    step.emplace(0.7, 1.0);
    WriteWholeFile(fileName, bytes);
}
