#include "editing/EditingModel.h"

#include "editing/WorkUnderWay.h"
#include "imaging/BitmapOps.h"
#include "imaging/BulgeWarp.h"
#include "imaging/DottedOutline.h"
#include "imaging/Error.h"

#include <QRect>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>

namespace {

// Every change of the model happens on the window's thread while no long
// work runs (the work may share the pictures); reads may happen any time.
void assertChangeAllowed(const QObject& model) {
    Q_ASSERT(QThread::currentThread() == model.thread());
    Q_ASSERT(!WorkUnderWay::now());
    Q_UNUSED(model);
}

// Whether the memory check refused a block (the program's own error, not a
// std::bad_alloc from somewhere inside).
bool ranOutOfMemory(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        return e.kind() == ErrorKind::OutOfResources;
    } catch (...) {
        return false;
    }
}

}  // namespace

EditingModel::EditingModel(QObject* parent) : QObject(parent) {}

void EditingModel::install(const Bitmap& picture) {
    assertChangeAllowed(*this);
    kept_ = picture;
    workingIsKept();
    replaceWorking(picture);
}

void EditingModel::replaceWorking(const Bitmap& picture) {
    // Rows the old and new picture share hold the same pixels: a view need
    // not show them again (an Undo after a bulge changes only the lens's rows).
    const Bitmap::RowRange rows = picture.rowsNotSharedWith(working_);
    working_ = picture;
    Q_EMIT pictureReplaced(QRect(0, rows.first, working_.width(), rows.last - rows.first));
}

void EditingModel::workingIsKept() {
    // Storage for the next pass's rows, prepared while the program is idle.
    if (lensPass_.workingIsKept()) QTimer::singleShot(0, this, [this] { lensPass_.prepareRowStorage(working_); });
}

void EditingModel::bulge(QPoint centre, int strength, QSize extent) {
    assertChangeAllowed(*this);
    if (centre.x() < 0 || centre.y() < 0) centre = kFallbackCentre;
    bulgeCentre_ = centre;
    QRect changed;
    try {
        changed = lensPass_.run(kept_, working_, BulgeLens{centre, strength}, extent);
    } catch (...) {
        // A pass gets its rows' storage before it changes any pixel: refused,
        // it leaves the working picture as it was.
        if (ranOutOfMemory(std::current_exception())) throw;
        // The rows already done show their new pixels.
        const QRect picture(0, 0, working_.width(), working_.height());
        Q_EMIT workingChanged(QRect(QPoint(0, 0), extent.expandedTo(QSize(0, 0))).intersected(picture));
        throw;
    }
    Q_EMIT workingChanged(changed);
}

void EditingModel::keep() {
    assertChangeAllowed(*this);
    kept_ = working_;
    workingIsKept();
    bulgeCentre_ = QPoint(0, 0);
    addKeptState();
}

void EditingModel::undo() {
    assertChangeAllowed(*this);
    workingIsKept();
    replaceWorking(kept_);
}

void EditingModel::addKeptState() {
    assertChangeAllowed(*this);
    // A state of nothing would be an invisible thumbnail that restores nothing.
    if (working_.empty()) return;
    keptStates_.push_back(working_);
    Q_EMIT keptStateAdded(static_cast<int>(keptStates_.size()) - 1);
}

void EditingModel::restoreKeptState(int index) {
    assertChangeAllowed(*this);
    if (index < 0 || index >= static_cast<int>(keptStates_.size())) return;
    install(keptStates_[static_cast<std::size_t>(index)]);
}

void EditingModel::clearKeptStates() {
    assertChangeAllowed(*this);
    keptStates_.clear();
    Q_EMIT keptStatesCleared();
}

void EditingModel::trimKeptStates() {
    assertChangeAllowed(*this);
    if (keptStates_.empty()) return;
    keptStates_.resize(1);
    Q_EMIT keptStatesTrimmed();
}

bool EditingModel::resize(QSize size) {
    assertChangeAllowed(*this);
    if (working_.empty() || size.width() <= 0 || size.height() <= 0) return false;
    // The same sampling the stretched view paints with: the result is pixel
    // for pixel what the view showed. It writes every pixel: no white fill first.
    Bitmap resized = Bitmap::uninitialised(size.width(), size.height());
    stretchDrawNearest(resized, working_);
    kept_ = resized;
    workingIsKept();
    replaceWorking(resized);
    return true;
}

void EditingModel::startRubberBand(QPoint at) {
    assertChangeAllowed(*this);
    rubberBand_ = {true, at, at};
}

void EditingModel::invertRubberBandOutline() {
    lensPass_.workingWrittenElsewhere();
    const QPoint a = rubberBand_.anchor, c = rubberBand_.corner;
    invertDottedOutline(working_, a, c);
    // The outline lies on the border of the block between the two corners.
    const QRect outline = QRect(QPoint(std::min(a.x(), c.x()), std::min(a.y(), c.y())),
                                QPoint(std::max(a.x(), c.x()), std::max(a.y(), c.y())))
                              .intersected(QRect(0, 0, working_.width(), working_.height()));
    Q_EMIT workingChanged(outline);
}

void EditingModel::moveRubberBand(QPoint to) {
    assertChangeAllowed(*this);
    if (!rubberBand_.active) return;
    // Drawing the old outline again erases it.
    invertRubberBandOutline();
    rubberBand_.corner = to;
    invertRubberBandOutline();
}

void EditingModel::finishRubberBand(bool crop) {
    assertChangeAllowed(*this);
    if (!rubberBand_.active) return;
    rubberBand_.active = false;
    const QPoint a = rubberBand_.anchor, c = rubberBand_.corner;
    if (a.x() == c.x() || a.y() == c.y()) return;  // no outline, nothing to crop
    invertRubberBandOutline();
    if (!crop) return;

    const int left = std::min(a.x(), c.x()), top = std::min(a.y(), c.y());
    const std::int64_t width = std::int64_t{std::max(a.x(), c.x())} - left;
    const std::int64_t height = std::int64_t{std::max(a.y(), c.y())} - top;
    if (width > INT_MAX || height > INT_MAX) throw Error(ErrorKind::OutOfResources);
    // A new bitmap is white: where the band reaches beyond the picture, the crop stays white.
    Bitmap cropped(static_cast<int>(width), static_cast<int>(height));
    copyRect(cropped, QPoint(0, 0), working_, QRect(left, top, static_cast<int>(width), static_cast<int>(height)));
    install(cropped);
}
