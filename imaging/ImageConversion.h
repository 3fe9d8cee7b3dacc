#pragma once
// Pictures to and from Qt's images, for the clipboard.
#include "imaging/Bitmap.h"
#include "imaging/WorkProgress.h"

#include <QImage>

// The bitmap as a 24-bit image of the same size and colours (null for an
// empty bitmap). Fails with "Out of system resources" when the copy does not
// fit in the memory the process can get.
QImage imageFromBitmap(const Bitmap& bitmap);

// The image as a 24-bit bitmap of the same size, in any of Qt's pixel formats;
// partly or fully transparent pixels are shown over white. A null image
// gives an empty bitmap. Fails with "Out of system resources" when the
// picture is too large to hold, checked before anything is allocated. Reports
// its progress row by row.
Bitmap bitmapFromImage(const QImage& image, WorkProgress* progress = nullptr);
