#pragma once
// Reading a picture file and writing a bitmap to a file, with the codec that
// the file name's extension selects.
#include "imaging/Bitmap.h"
#include "imaging/WorkProgress.h"

#include <QString>

// Reads and decodes the whole file: a BMP file as it is, its headers first and
// its rows straight into the picture, a JPEG file as libjpeg decodes it for a
// screen of screenBitsPerPixel, from the file's bytes in memory. Fails with
// the unknown-extension message, "Cannot open file <name>" or the codec's
// message; an empty file (or one that reads as empty) is no picture.
Bitmap readPictureFile(const QString& fileName, int screenBitsPerPixel, WorkProgress* progress = nullptr);

// The JPEG quality that saving uses.
inline constexpr int kSaveJpegQuality = 60;

// Writes the bitmap as JPEG at kSaveJpegQuality for a name ending in ".jpg"
// (any case), as a 24-bit BMP for every other name: the BMP file from the
// picture's rows as they are, without building it in memory first. The file is
// replaced only once the whole picture is written and synced, so a failure
// leaves an existing file as it was.
//
// Both report their progress and stop with WorkCancelled when cancelled
// through it; a cancelled save leaves the file as it was.
void savePictureFile(const Bitmap& picture, const QString& fileName, WorkProgress* progress = nullptr);
