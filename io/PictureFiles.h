#pragma once
// Reading a picture file into a picture and writing a bitmap to a file, with
// the codec that the file name's extension selects.
#include "imaging/Bitmap.h"
#include "platform/TPicture.h"

#include <QString>

// Reads and decodes the whole file into the picture: a BMP file as a bitmap, a
// JPEG file as a decoded JPEG image. Fails with the unknown-extension message,
// "Cannot open file <name>" or the codec's message, and then leaves the
// picture as it was.
void LoadPictureFile(TPicture& picture, const QString& fileName, int screenBitsPerPixel);

// The JPEG quality that saving uses.
inline constexpr int kSaveJpegQuality = 60;

// Writes the bitmap as JPEG at kSaveJpegQuality for a name ending in ".jpg"
// (any case), as a 24-bit BMP for every other name. The file is replaced only
// once the whole picture is written, so a failure leaves an existing file as
// it was.
void SavePictureFile(const Bitmap& picture, const QString& fileName);

// The screen's bits a pixel, read once, on first use.
int ScreenBitsPerPixel();
