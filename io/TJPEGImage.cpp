/*
 * Drawing hands the decoded bitmap to DrawBitmap at (x, y).
 */
#include "io/TJPEGImage.h"

#include "imaging/BitmapOps.h"

void TJPEGImage::Draw(Bitmap& target, int x, int y) const { DrawBitmap(target, decoded_, x, y); }
