#include "editing/EditingModel.h"

#include "imaging/BitmapOps.h"
#include "imaging/BulgeWarp.h"
#include "imaging/DottedOutline.h"
#include "imaging/Error.h"

#include <QRect>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdint>

EditingModel::EditingModel(QObject* parent) : QObject(parent) {}

void EditingModel::install(const Bitmap& picture) {
    working_ = picture;
    kept_ = working_;
    workingIsKept();
    Q_EMIT pictureReplaced();
}

void EditingModel::workingIsKept() {
    contents_ = WorkingContents::Kept;
    // The next pass copies the rows its lens writes; storage prepared while
    // the program is idle spares that pass the fresh pages.
    if (preparing_) return;
    preparing_ = true;
    QTimer::singleShot(0, this, &EditingModel::prepareStorageForLens);
}

void EditingModel::prepareStorageForLens() {
    preparing_ = false;
    if (contents_ != WorkingContents::Kept || working_.Empty()) return;
    const QRect rows =
        BulgeLensBounds(BulgeLens{QPoint(0, working_.Height() / 2), strongestLens_}, QSize(1, working_.Height()));
    Bitmap::PrepareRowStorage(static_cast<std::size_t>(rows.height()) * static_cast<std::size_t>(working_.RowStride()));
}

void EditingModel::bulge(QPoint centre, int strength, QSize extent) {
    strongestLens_ = std::max(strongestLens_, strength);
    if (centre.x() < 0 || centre.y() < 0) centre = kFallbackCentre;
    bulgeCentre_ = centre;
    const int columns = std::clamp(extent.width(), 0, working_.Width());  // the pass skips columns beyond
    const int rows = std::max(extent.height(), 0);
    QRect changed(0, 0, columns, rows);
    try {
        if (canRedoOnlyLenses(centre, columns, rows)) {
            const BulgeLens* previous = contents_ == WorkingContents::KeptWithLens ? &lastLens_ : nullptr;
            changed = BulgePassOverLenses(kept_, working_, previous, BulgeLens{centre, strength}, QSize(columns, rows));
        } else {
            BulgePass(kept_, working_, centre, strength, QSize(columns, rows));
        }
    } catch (...) {
        contents_ = WorkingContents::Unknown;
        // The rows already done show their new pixels.
        Q_EMIT workingChanged(QRect(0, 0, columns, rows).intersected(QRect(0, 0, working_.Width(), working_.Height())));
        throw;
    }
    notePass(centre, strength, columns, rows);
    Q_EMIT workingChanged(changed);
}

bool EditingModel::canRedoOnlyLenses(QPoint centre, int columns, int rows) const {
    // Needs a working picture known pixel for pixel, a pass that cannot fail
    // (centre inside the picture, extent within it) and no wrapped distance,
    // which would change pixels far outside the lens.
    if (contents_ == WorkingContents::Unknown || working_.Empty()) return false;
    if (kept_.Width() != working_.Width() || kept_.Height() != working_.Height()) return false;
    if (centre.x() >= working_.Width() || centre.y() >= working_.Height() || rows > working_.Height()) return false;
    if (!BulgeStaysLocal(centre, QSize(columns, rows))) return false;
    return contents_ == WorkingContents::Kept || lastExtent_ == QSize(columns, rows);
}

void EditingModel::notePass(QPoint centre, int strength, int columns, int rows) {
    // After a pass the pixels outside the extent are whatever they were:
    // known only if the extent covers the picture or it is the last pass's.
    const bool coversPicture = columns == working_.Width() && rows == working_.Height();
    const bool outsideKnown = coversPicture || contents_ == WorkingContents::Kept ||
        (contents_ == WorkingContents::KeptWithLens && lastExtent_ == QSize(columns, rows));
    if (!outsideKnown || !BulgeStaysLocal(centre, QSize(columns, rows))) {
        contents_ = WorkingContents::Unknown;
        return;
    }
    contents_ = WorkingContents::KeptWithLens;
    lastLens_ = {centre, strength};
    lastExtent_ = QSize(columns, rows);
}

void EditingModel::keep() {
    kept_ = working_;
    workingIsKept();
    bulgeCentre_ = QPoint(0, 0);
    addKeptState();
}

void EditingModel::undo() {
    working_ = kept_;
    workingIsKept();
    Q_EMIT pictureReplaced();
}

void EditingModel::addKeptState() {
    // A state of nothing would be an invisible thumbnail that restores nothing.
    if (working_.Empty()) return;
    keptStates_.push_back(working_);
    Q_EMIT keptStateAdded(static_cast<int>(keptStates_.size()) - 1);
}

void EditingModel::restoreKeptState(int index) {
    if (index < 0 || index >= static_cast<int>(keptStates_.size())) return;
    install(keptStates_[static_cast<std::size_t>(index)]);
}

void EditingModel::clearKeptStates() {
    keptStates_.clear();
    Q_EMIT keptStatesCleared();
}

void EditingModel::trimKeptStates() {
    if (keptStates_.empty()) return;
    keptStates_.resize(1);
    Q_EMIT keptStatesTrimmed();
}

bool EditingModel::resize(QSize size) {
    if (working_.Empty() || size.width() <= 0 || size.height() <= 0) return false;
    // The same sampling the stretched view paints with: the result is pixel
    // for pixel what the view showed. It writes every pixel: no white fill first.
    Bitmap resized = Bitmap::Uninitialised(size.width(), size.height());
    StretchDrawNearest(resized, working_);
    working_ = resized;
    kept_ = working_;
    workingIsKept();
    Q_EMIT pictureReplaced();
    return true;
}

void EditingModel::startRubberBand(QPoint at) { rubberBand_ = {true, at, at}; }

void EditingModel::invertRubberBandOutline() {
    contents_ = WorkingContents::Unknown;
    const QPoint a = rubberBand_.anchor, c = rubberBand_.corner;
    InvertDottedOutline(working_, a, c);
    // The outline lies on the border of the block between the two corners.
    const QRect outline = QRect(QPoint(std::min(a.x(), c.x()), std::min(a.y(), c.y())),
                                QPoint(std::max(a.x(), c.x()), std::max(a.y(), c.y())))
                              .intersected(QRect(0, 0, working_.Width(), working_.Height()));
    Q_EMIT workingChanged(outline);
}

void EditingModel::moveRubberBand(QPoint to) {
    if (!rubberBand_.active) return;
    // Drawing the old outline again erases it.
    invertRubberBandOutline();
    rubberBand_.corner = to;
    invertRubberBandOutline();
}

void EditingModel::finishRubberBand(bool crop) {
    if (!rubberBand_.active) return;
    rubberBand_.active = false;
    const QPoint a = rubberBand_.anchor, c = rubberBand_.corner;
    if (a.x() == c.x() || a.y() == c.y()) return;  // no outline, nothing to crop
    invertRubberBandOutline();
    if (!crop) return;

    const int left = std::min(a.x(), c.x()), top = std::min(a.y(), c.y());
    const std::int64_t width = std::int64_t{std::max(a.x(), c.x())} - left;
    const std::int64_t height = std::int64_t{std::max(a.y(), c.y())} - top;
    if (width > INT_MAX || height > INT_MAX) throw Error(kOutOfResources);
    // A new bitmap is white: where the band reaches beyond the picture, the crop stays white.
    Bitmap cropped(static_cast<int>(width), static_cast<int>(height));
    CopyRect(cropped, QPoint(0, 0), working_, QRect(left, top, static_cast<int>(width), static_cast<int>(height)));
    install(cropped);
}
