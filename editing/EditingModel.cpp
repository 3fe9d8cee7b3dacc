#include "editing/EditingModel.h"

#include "imaging/BitmapOps.h"
#include "imaging/BulgeWarp.h"
#include "imaging/DottedOutline.h"
#include "imaging/Error.h"

#include <QRect>

#include <algorithm>
#include <climits>
#include <cstdint>

EditingModel::EditingModel(QObject* parent) : QObject(parent) {}

void EditingModel::install(const Bitmap& picture) {
    working_ = picture;
    kept_ = working_;
    Q_EMIT pictureReplaced();
}

void EditingModel::bulge(QPoint centre, int strength, QSize extent) {
    if (centre.x() < 0 || centre.y() < 0) centre = kFallbackCentre;
    bulgeCentre_ = centre;
    try {
        BulgePass(kept_, working_, centre, strength, extent.width(), extent.height());
    } catch (...) {
        Q_EMIT workingChanged();  // the rows already done show their new pixels
        throw;
    }
    Q_EMIT workingChanged();
}

void EditingModel::keep() {
    kept_ = working_;
    bulgeCentre_ = QPoint(0, 0);
    addKeptState();
}

void EditingModel::undo() {
    working_ = kept_;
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
    // for pixel what the view showed.
    Bitmap resized(size.width(), size.height());
    StretchDrawNearest(resized, working_);
    working_ = resized;
    kept_ = working_;
    Q_EMIT pictureReplaced();
    return true;
}

void EditingModel::startRubberBand(QPoint at) { rubberBand_ = {true, at, at}; }

void EditingModel::invertRubberBandOutline() {
    InvertDottedOutline(working_, rubberBand_.anchor.x(), rubberBand_.anchor.y(), rubberBand_.corner.x(),
                        rubberBand_.corner.y());
    Q_EMIT workingChanged();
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
    CopyRect(cropped, 0, 0, working_, QRect(left, top, static_cast<int>(width), static_cast<int>(height)));
    install(cropped);
}
