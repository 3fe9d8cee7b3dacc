#include "imaging/files/PictureFiles.h"

#include "imaging/Error.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/files/FileBytes.h"
#include "imaging/files/FileKinds.h"

#include <optional>

Bitmap readPictureFile(const QString& fileName, int screenBitsPerPixel, WorkProgress* progress) {
    const PictureKind kind = readerFor(fileName);
    if (kind == PictureKind::Unknown) throw Error(ErrorKind::UnknownExtension, fileExtension(fileName).mid(1));
    // A BMP file goes from the file into the picture, its headers first.
    if (kind == PictureKind::Bmp) {
        ReadableFile file(fileName);
        return readBmp(file, progress);
    }
    // Reading a JPEG file's bytes is the quicker part; decoding them the longer one.
    std::optional<ProgressStep> step(std::in_place, progress, 0.0, 0.2);
    const FileContents file = readWholeFile(fileName, progress);
    step.emplace(progress, 0.2, 1.0);
    return readJpeg(file, screenBitsPerPixel, progress);
}

void savePictureFile(const Bitmap& picture, const QString& fileName, WorkProgress* progress) {
    if (!savesAsJpeg(fileName)) {
        writeFileSafely(fileName, [&](ByteSink& file) { writeBmp(picture, file, progress); });
        return;
    }
    std::optional<ProgressStep> step(std::in_place, progress, 0.0, 0.7);
    const std::vector<std::uint8_t> bytes = writeJpeg(picture, kSaveJpegQuality, progress);
    step.emplace(progress, 0.7, 1.0);
    writeWholeFile(fileName, bytes, progress);
}
