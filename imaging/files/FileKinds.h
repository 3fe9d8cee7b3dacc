#pragma once
// Which codec a file name selects: the rules on extensions shared by opening,
// dropping and saving.
#include <QString>

enum class PictureKind { Unknown, Bmp, Jpeg };

// The part of the name's last path component from its last dot on, dot
// included; empty when that component has no dot.
QString fileExtension(const QString& name);

// The name without fileExtension(name): the directory is kept, and a name
// without an extension comes back whole.
QString withoutExtension(const QString& name);

// The text with the ASCII letters A-Z lowered and everything else kept.
QString lowerAscii(const QString& text);

// The reader for a file to open: "bmp" reads BMP, "jpg" and "jpeg" read JPEG,
// compared without regard to case; anything else is Unknown.
PictureKind readerFor(const QString& name);

// A drop opens only names ending in ".bmp" or ".jpg" (any case).
bool isDroppablePicture(const QString& name);

// A save writes JPEG for a name ending in ".jpg" or ".jpeg" (any case), BMP
// for every other: whatever it writes, the reader opens again.
bool savesAsJpeg(const QString& name);
