#pragma once
// A decoded JPEG picture as a picture control holds it: not a bitmap, so bitmap
// access on its picture discards it, but it draws itself like one.
#include "platform/TGraphic.h"

class TJPEGImage : public TGraphic {
public:
    explicit TJPEGImage(Bitmap decoded) : decoded_(std::move(decoded)) {}

    int Width() const override { return decoded_.Width(); }
    int Height() const override { return decoded_.Height(); }
    void Draw(Bitmap& target, int x, int y) const override;

private:
    Bitmap decoded_;
};
