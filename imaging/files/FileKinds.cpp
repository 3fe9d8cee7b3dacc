/*
 * File-name rules for picking a codec. extensionStart finds the last dot after the last slash, and
 * the extension it marks, lowered with lowerAscii, is compared against fixed lists by readerFor,
 * isDroppablePicture and savesAsJpeg.
 */
#include "imaging/files/FileKinds.h"

namespace {

// Where the extension starts in name, or -1 when it has none.
qsizetype extensionStart(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    // A dot inside a folder name is no extension: in "a.b/c" the dot (1) comes before the slash
    // (3), giving -1; with neither present, -1 > -1 is false.
    return dot > slash ? dot : -1;
}

}  // namespace

QString fileExtension(const QString& name) {
    const qsizetype start = extensionStart(name);
    return start < 0 ? QString() : name.mid(start);
}

QString withoutExtension(const QString& name) {
    const qsizetype start = extensionStart(name);
    return start < 0 ? name : name.left(start);
}

QString lowerAscii(const QString& text) {
    QString lowered = text;
    for (QChar& c : lowered)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
    return lowered;
}

PictureKind readerFor(const QString& name) {
    const QString extension = lowerAscii(fileExtension(name));
    if (extension == QLatin1String(".bmp")) return PictureKind::Bmp;
    if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg")) return PictureKind::Jpeg;
    return PictureKind::Unknown;
}

bool isDroppablePicture(const QString& name) {
    const QString extension = lowerAscii(fileExtension(name));
    // Unlike readerFor, ".jpeg" is not accepted here.
    return extension == QLatin1String(".bmp") || extension == QLatin1String(".jpg");
}

bool savesAsJpeg(const QString& name) { return readerFor(name) == PictureKind::Jpeg; }
