#pragma once
// A decoded picture that is not a bitmap (a JPEG image): it knows its size and
// how to draw itself onto a bitmap.
#include "imaging/Bitmap.h"

#include <memory>

class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Draws the graphic with its top-left corner at (x, y), at its own size,
    // cut off at the target's edges.
    virtual void Draw(Bitmap& target, int x, int y) const = 0;
};
