#pragma once
// Pictures as the clipboard carries them between programs: the formats a
// copy offers and the bytes of each, and pictures decoded from the bytes
// another program offers. Each conversion is long work for a worker thread.
#include "imaging/Bitmap.h"
#include "imaging/WorkProgress.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <span>

// The MIME types a copied picture is offered in: Qt's own image type first,
// then every image format Qt can write, PNG first (the one other programs
// take by preference).
QStringList copiedPictureFormats();

// The picture's bytes in one of copiedPictureFormats() (Qt's own image type
// is PNG): PNG from the program's own parallel encoder, BMP from its own
// writer, the others through Qt's image writers. Fails with "Out of system
// resources" when the bytes or what they are made from do not fit.
QByteArray encodeCopiedPicture(const Bitmap& picture, const QString& mimeType, WorkProgress* progress = nullptr);

// The formats a paste takes, in the order it prefers them: PNG, BMP and JPEG
// (the program's own readers), then every other image format Qt reads.
QStringList pastedPictureFormats();

// The format a paste takes from the ones offered: the first of
// pastedPictureFormats() among them; empty when none is a picture.
QString pastedPictureFormat(const QStringList& offered);

// Decodes a picture offered in the given format: PNG, BMP and JPEG with the
// program's own readers (with the same limits as opening a file, and for JPEG
// the same work budget; screenBitsPerPixel as for opening), other formats
// through Qt's readers, after the memory check for the size their header
// gives. Fails with the reader's message, or "Unsupported clipboard format"
// when the bytes hold no picture.
Bitmap decodePastedPicture(const QString& mimeType, std::span<const std::uint8_t> bytes, int screenBitsPerPixel,
                           WorkProgress* progress = nullptr);
