#include "imaging/LensPass.h"

#include "imaging/Error.h"

#include <algorithm>
#include <cstddef>

QRect LensPass::run(const Bitmap& kept, Bitmap& working, const BulgeLens& lens, QSize extent) {
    strongestLens_ = std::max(strongestLens_, lens.strength);
    // The pass skips columns beyond the picture.
    const QSize block(std::clamp(extent.width(), 0, working.width()), std::max(extent.height(), 0));
    QRect changed(QPoint(0, 0), block);
    try {
        if (canRedoOnlyLenses(kept, working, lens.centre, block)) {
            const BulgeLens* previous = contents_ == Contents::KeptWithLens ? &lastLens_ : nullptr;
            changed = bulgePassOverLenses(kept, working, previous, lens, block);
        } else {
            bulgePass(kept, working, lens.centre, lens.strength, block);
        }
    } catch (const Error& e) {
        // A pass gets its rows' storage before it changes any pixel: refused,
        // it leaves the working picture, and what is known of it, as they were.
        if (e.kind() != ErrorKind::OutOfResources) contents_ = Contents::Unknown;
        throw;
    } catch (...) {
        contents_ = Contents::Unknown;
        throw;
    }
    notePass(working, lens, block);
    return changed;
}

bool LensPass::canRedoOnlyLenses(const Bitmap& kept, const Bitmap& working, QPoint centre, QSize block) const {
    if (!holdsKeptWithLensOver(block)) return false;
    if (working.empty() || kept.width() != working.width() || kept.height() != working.height()) return false;
    if (!QRect(0, 0, working.width(), working.height()).contains(centre) || block.height() > working.height())
        return false;
    return bulgeStaysLocal(centre, block);
}

bool LensPass::holdsKeptWithLensOver(QSize block) const {
    return contents_ == Contents::Kept || (contents_ == Contents::KeptWithLens && lastExtent_ == block);
}

void LensPass::notePass(const Bitmap& working, const BulgeLens& lens, QSize block) {
    // After a pass the pixels outside the extent are whatever they were:
    // known only if the extent covers the picture or they were known before.
    const bool coversPicture = block == QSize(working.width(), working.height());
    if (!(coversPicture || holdsKeptWithLensOver(block)) || !bulgeStaysLocal(lens.centre, block)) {
        contents_ = Contents::Unknown;
        return;
    }
    contents_ = Contents::KeptWithLens;
    lastLens_ = lens;
    lastExtent_ = block;
}

bool LensPass::workingIsKept() {
    contents_ = Contents::Kept;
    if (preparationDue_) return false;
    preparationDue_ = true;
    return true;
}

void LensPass::workingWrittenElsewhere() { contents_ = Contents::Unknown; }

void LensPass::prepareRowStorage(const Bitmap& working) {
    preparationDue_ = false;
    if (contents_ != Contents::Kept || working.empty()) return;
    // The strongest lens centred on the middle row spans the most rows.
    const QRect rows =
        bulgeLensBounds(BulgeLens{QPoint(0, working.height() / 2), strongestLens_}, QSize(1, working.height()));
    Bitmap::prepareRowStorage(static_cast<std::size_t>(rows.height()) * static_cast<std::size_t>(working.rowStride()));
}
