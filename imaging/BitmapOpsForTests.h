#pragma once
// What tests and benchmarks use of the bitmap operations besides the rest.
#include "imaging/BitmapOps.h"

// The part `exposed` of src shown in a box of boxW × boxH pixels, as
// renderForScreenInto computes it, in a 32-bit image of its own of exposed's
// size (its pixels through the memory check: fails with "Out of system
// resources" when they do not fit).
QImage renderForScreen(const Bitmap& src, int boxW, int boxH, const QRect& exposed);
