#include "imaging/files/PictureFiles.h"

#include "imaging/Error.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/files/FileBytes.h"
#include "imaging/files/FileKinds.h"

#include <optional>

Bitmap ReadPictureFile(const QString& fileName, int screenBitsPerPixel, WorkProgress* progress) {
    const PictureKind kind = ReaderFor(fileName);
    if (kind == PictureKind::Unknown) throw Error(ErrorKind::UnknownExtension, FileExtension(fileName).mid(1));
    // A BMP file goes from the file into the picture, its headers first.
    if (kind == PictureKind::Bmp) {
        ReadableFile file(fileName);
        return ReadBmp(file, progress);
    }
    // Reading a JPEG file's bytes is the quicker part; decoding them the longer one.
    std::optional<ProgressStep> step(std::in_place, progress, 0.0, 0.2);
    const FileContents file = ReadWholeFile(fileName, progress);
    step.emplace(progress, 0.2, 1.0);
    return ReadJpeg(file, screenBitsPerPixel, progress);
}

void SavePictureFile(const Bitmap& picture, const QString& fileName, WorkProgress* progress) {
    if (!SavesAsJpeg(fileName)) {
        WriteFileSafely(fileName, [&](ByteSink& file) { WriteBmp(picture, file, progress); });
        return;
    }
    std::optional<ProgressStep> step(std::in_place, progress, 0.0, 0.7);
    const std::vector<std::uint8_t> bytes = WriteJpeg(picture, kSaveJpegQuality, progress);
    step.emplace(progress, 0.7, 1.0);
    WriteWholeFile(fileName, bytes, progress);
}
