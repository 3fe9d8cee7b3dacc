#include "io/TJPEGImage.h"

#include "platform/Canvas.h"

void TJPEGImage::Draw(TBitmap& target, int x, int y) const { DrawBitmap(target, decoded_, x, y); }
