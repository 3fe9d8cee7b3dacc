#include "imaging/files/FileKinds.h"

namespace {

// Where the extension starts in name, or -1 when it has none.
qsizetype ExtensionStart(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    return dot > slash ? dot : -1;
}

}  // namespace

QString FileExtension(const QString& name) {
    const qsizetype start = ExtensionStart(name);
    return start < 0 ? QString() : name.mid(start);
}

QString WithoutExtension(const QString& name) {
    const qsizetype start = ExtensionStart(name);
    return start < 0 ? name : name.left(start);
}

QString LowerAscii(const QString& text) {
    QString lowered = text;
    for (QChar& c : lowered)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
    return lowered;
}

PictureKind ReaderFor(const QString& name) {
    const QString extension = LowerAscii(FileExtension(name));
    if (extension == QLatin1String(".bmp")) return PictureKind::Bmp;
    if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg")) return PictureKind::Jpeg;
    return PictureKind::Unknown;
}

bool IsDroppablePicture(const QString& name) {
    const QString extension = LowerAscii(FileExtension(name));
    return extension == QLatin1String(".bmp") || extension == QLatin1String(".jpg");
}

bool SavesAsJpeg(const QString& name) { return ReaderFor(name) == PictureKind::Jpeg; }
