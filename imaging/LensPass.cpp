#include "imaging/LensPass.h"

#include "imaging/Error.h"

#include <algorithm>
#include <cstddef>

QRect LensPass::Run(const Bitmap& kept, Bitmap& working, const BulgeLens& lens, QSize extent) {
    strongestLens_ = std::max(strongestLens_, lens.strength);
    // The pass skips columns beyond the picture.
    const QSize block(std::clamp(extent.width(), 0, working.Width()), std::max(extent.height(), 0));
    QRect changed(QPoint(0, 0), block);
    try {
        if (CanRedoOnlyLenses(kept, working, lens.centre, block)) {
            const BulgeLens* previous = contents_ == Contents::KeptWithLens ? &lastLens_ : nullptr;
            changed = BulgePassOverLenses(kept, working, previous, lens, block);
        } else {
            BulgePass(kept, working, lens.centre, lens.strength, block);
        }
    } catch (const Error& e) {
        // A pass gets its rows' storage before it changes any pixel: refused,
        // it leaves the working picture, and what is known of it, as they were.
        if (e.Kind() != ErrorKind::OutOfResources) contents_ = Contents::Unknown;
        throw;
    } catch (...) {
        contents_ = Contents::Unknown;
        throw;
    }
    NotePass(working, lens, block);
    return changed;
}

bool LensPass::CanRedoOnlyLenses(const Bitmap& kept, const Bitmap& working, QPoint centre, QSize block) const {
    // Needs a working picture known pixel for pixel, a pass that cannot fail
    // (centre inside the picture, extent within it) and no wrapped distance,
    // which would change pixels far outside the lens.
    if (contents_ == Contents::Unknown || working.Empty()) return false;
    if (kept.Width() != working.Width() || kept.Height() != working.Height()) return false;
    if (!QRect(0, 0, working.Width(), working.Height()).contains(centre) || block.height() > working.Height())
        return false;
    if (!BulgeStaysLocal(centre, block)) return false;
    return contents_ == Contents::Kept || lastExtent_ == block;
}

void LensPass::NotePass(const Bitmap& working, const BulgeLens& lens, QSize block) {
    // After a pass the pixels outside the extent are whatever they were:
    // known only if the extent covers the picture or it is the last pass's.
    const bool coversPicture = block == QSize(working.Width(), working.Height());
    const bool outsideKnown =
        coversPicture || contents_ == Contents::Kept || (contents_ == Contents::KeptWithLens && lastExtent_ == block);
    if (!outsideKnown || !BulgeStaysLocal(lens.centre, block)) {
        contents_ = Contents::Unknown;
        return;
    }
    contents_ = Contents::KeptWithLens;
    lastLens_ = lens;
    lastExtent_ = block;
}

bool LensPass::WorkingIsKept() {
    contents_ = Contents::Kept;
    if (preparationDue_) return false;
    preparationDue_ = true;
    return true;
}

void LensPass::WorkingWrittenElsewhere() { contents_ = Contents::Unknown; }

void LensPass::PrepareRowStorage(const Bitmap& working) {
    preparationDue_ = false;
    if (contents_ != Contents::Kept || working.Empty()) return;
    // The strongest lens centred on the middle row spans the most rows.
    const QRect rows =
        BulgeLensBounds(BulgeLens{QPoint(0, working.Height() / 2), strongestLens_}, QSize(1, working.Height()));
    Bitmap::PrepareRowStorage(static_cast<std::size_t>(rows.height()) * static_cast<std::size_t>(working.RowStride()));
}
