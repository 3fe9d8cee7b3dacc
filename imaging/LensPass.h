#pragma once
// The warp pass with its shortcut. When the working picture is known to hold
// the kept picture, plus at most the lens that the last pass put in, a pass
// rewrites only the pixels of that lens and of the new one, and leaves
// exactly what the full pass would. A LensPass keeps what the working picture
// is known to hold; its owner tells it whenever something other than run
// writes the working picture. When the shortcut may be taken is stated once,
// in canRedoOnlyLenses; otherwise the full pass runs.
#include "imaging/Bitmap.h"
#include "imaging/BulgeWarp.h"

#include <QPoint>
#include <QRect>
#include <QSize>

class LensPass {
public:
    // One warp pass from `kept` into the top-left `extent` of `working` with
    // `lens` (centre coordinates ≥ 0), with bulgePass's result and failures.
    // Returns the rectangle of pixels that changed. A failure leaves the rows
    // already done with their new pixels, and makes the next pass a full one.
    QRect run(const Bitmap& kept, Bitmap& working, const BulgeLens& lens, QSize extent);

    // The working picture now holds exactly the kept picture (after an
    // install, Keep, Undo, a restore, a crop or Resize). The next pass copies
    // the rows its lens writes: true asks the caller to call prepareRowStorage
    // once the program is idle (false while such a call is still due).
    [[nodiscard]] bool workingIsKept();
    // Something other than run wrote the working picture.
    void workingWrittenElsewhere();

    // Sets storage aside for the rows that the strongest lens so far writes
    // in `working`, so that the first pass after workingIsKept does not wait
    // for fresh pages. Does nothing once the working picture holds more than
    // the kept picture.
    void prepareRowStorage(const Bitmap& working);

private:
    // What the working picture holds besides the kept picture's pixels.
    enum class Contents {
        Unknown,  // written by something other than a pass
        Kept,  // exactly the kept picture
        KeptWithLens,  // the kept picture with lastLens_ put in by a pass over lastExtent_
    };

    // Whether a pass with its centre at `centre` over the top-left `block`
    // may redo only the lenses (bulgePassOverLenses, which leaves these
    // conditions to its caller). It may not when
    // - the working picture's contents are unknown: something else wrote it
    //   (a rubber band drawn into it), or an earlier pass failed part-way;
    // - the lens in it was put in over another extent (holdsKeptWithLensOver);
    // - there is no picture, or the kept and the working picture differ in size;
    // - the centre is outside the picture;
    // - the extent is taller than the picture (the row failure must come at
    //   the same pixel);
    // - some distance over the extent could wrap the 32-bit denominator, which
    //   changes pixels far outside the lens.
    bool canRedoOnlyLenses(const Bitmap& kept, const Bitmap& working, QPoint centre, QSize block) const;
    // Whether the working picture holds the kept picture, plus at most the
    // lens that a pass over this same `block` put in: then the pixels outside
    // the block are the kept picture's, and inside it the last pass's.
    bool holdsKeptWithLensOver(QSize block) const;
    void notePass(const Bitmap& working, const BulgeLens& lens, QSize block);

    Contents contents_ = Contents::Kept;
    BulgeLens lastLens_;
    QSize lastExtent_;
    int strongestLens_ = 0;  // the strongest strength of a pass so far
    bool preparationDue_ = false;  // prepareRowStorage is asked for and not yet called
};
