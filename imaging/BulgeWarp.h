#pragma once
// The bulge: one warp pass of a lens (its per-pixel arithmetic is in
// BulgeArithmetic.h) from the kept picture into the working picture, and the
// same pass with only what can change redone.
#include "imaging/Bitmap.h"

#include <QPoint>
#include <QRect>
#include <QSize>

// One warp pass: rewrites the top-left `extent` of `working` from `kept`
// with one lens at `centre` (both coordinates ≥ 0) of the given strength;
// pixels outside the extent keep theirs. Rows are done top to bottom,
// pixels left to right. A destination or sample row outside its picture fails
// with "Scan line index out of range" at that pixel: rows already done keep
// their new pixels, the rest keep their old ones. Destination columns beyond
// the working picture are skipped; a sample column outside the kept picture is
// clamped to its nearest edge column. Signals nothing.
void bulgePass(const Bitmap& kept, Bitmap& working, QPoint centre, int strength, QSize extent);

// A lens as one pass put it into the working picture.
struct BulgeLens {
    QPoint centre;
    int strength = 0;
};

// Whether no pixel of the top-left `block` is far enough from `centre` for
// its 32-bit denominator to wrap. Then only the pixels of the lens itself
// differ from the kept picture after a pass.
bool bulgeStaysLocal(QPoint centre, QSize block);

// The pixels of the top-left `block` that the lens can change, as a bounding
// rectangle (empty at strengths below 10).
QRect bulgeLensBounds(const BulgeLens& lens, QSize block);

// The pass with only what can change redone. `working` must hold what
// bulgePass with `previous` (or, without one, the kept picture itself) left in
// the top-left `extent`; then only the pixels of the previous and the next
// lens are rewritten, and the result is the full pass's for `next`, bit for
// bit. The caller makes sure no failure can happen: both pictures of the same
// size, the extent within the picture (columns beyond it are skipped), next's
// centre inside the picture and both lenses staying local over the extent.
// Before writing any pixel, the rows to be written get storage of their own,
// so running out of memory leaves `working` as it was. Returns the rectangle
// of rewritten pixels.
QRect bulgePassOverLenses(const Bitmap& kept, Bitmap& working, const BulgeLens* previous, const BulgeLens& next,
                          QSize extent);
