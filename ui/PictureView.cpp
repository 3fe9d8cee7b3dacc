#include "ui/PictureView.h"

#include "editing/EditingModel.h"
#include "imaging/BitmapOps.h"
#include "ui/BitmapPainting.h"
#include "ui/DevicePixels.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

namespace {

// The event's position in the widget, to a fraction of a logical pixel. Qt 6.4
// rounds a widget's local position to whole logical pixels, which on a scaled
// screen is not a whole screen pixel; the position in the window keeps the
// fraction. An event sent straight to the widget has no window position of
// its own (it repeats the local one): its local position is all there is.
QPointF precisePosition(const QWidget& widget, const QMouseEvent& event) {
    const QPointF fromWindow = widget.mapFrom(widget.window(), event.scenePosition());
    const QPointF gap = fromWindow - event.position();
    return std::abs(gap.x()) < 1 && std::abs(gap.y()) < 1 ? fromWindow : event.position();
}

// The cross-hair's arms, in device pixels from the lens point: from `gap` to
// `reach` on each side, a white line with a black edge, so that it shows on
// any picture and leaves the point's own pixel in sight.
struct CrossHair {
    int gap;
    int reach;
};

CrossHair crossHairFor(qreal ratio) {
    const int scale = std::max(1, static_cast<int>(std::lround(ratio)));
    return {2 * scale, 8 * scale};
}

// How far the keyboard keeps the scroll area's edge from the lens point, in logical pixels.
constexpr int kLensPointMargin = 16;

// Keys that leave the keyboard's band in place: its own, and modifiers pressed alone.
bool drivesBand(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: return (modifiers & ~Qt::ShiftModifier) == Qt::ControlModifier;
    case Qt::Key_Return:
    case Qt::Key_Enter: return modifiers == Qt::ControlModifier;
    case Qt::Key_Escape:
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta: return true;
    default: return false;
    }
}

}  // namespace

PictureView::PictureView(const EditingModel& model, QScrollArea& host) : model_(model), host_(host) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMouseTracking(true);  // an Alt-move bulges with no button down
    // Reached by Tab only: a click leaves the focus where it was, so the
    // pointer never brings up the lens point.
    setFocusPolicy(Qt::TabFocus);
    host_.setWidget(this);
    showPictureSize();
    connect(&model_, &EditingModel::pictureReplaced, this, [this](QRect changed) {
        followPictureSize();
        showPictureSize();
        // A picture of another size starts the lens point afresh.
        if (pixelExtent() != lensExtent_) lensPlaced_ = false;
        if (hasFocus()) moveLensPoint(lensPoint());
        // Only what shows other pixels is painted again and goes to the screen.
        if (model_.working().empty())
            update();
        else
            updatePictureArea(changed);
    });
    connect(&model_, &EditingModel::workingChanged, this, &PictureView::updatePictureArea);
    // With the model goes its band: nothing is left to drop.
    connect(&model_, &QObject::destroyed, this, [this] { keyboardBand_ = false; });
}

void PictureView::setStretched(bool stretched) {
    stretched_ = stretched;
    // The scroll area keeps a resizable content exactly the size of its view.
    host_.setWidgetResizable(stretched);
    followPictureSize();
    // Stretched, the point counts the view's pixels instead of the picture's.
    lensPlaced_ = false;
    if (hasFocus()) moveLensPoint(lensPoint());
    update();
}

void PictureView::showPictureSize() {
    const Bitmap& picture = model_.working();
    setAccessibleName(picture.empty()
                          ? QStringLiteral("No picture")
                          : QStringLiteral("Picture, %1 \u00D7 %2 pixels").arg(picture.width()).arg(picture.height()));
}

void PictureView::followPictureSize() {
    const Bitmap& picture = model_.working();
    if (!stretched_ && !picture.empty())
        resize(logicalSizeHolding(QSize(picture.width(), picture.height()), devicePixelRatio()));
}

QSize PictureView::pixelExtent() const {
    const Bitmap& picture = model_.working();
    if (!stretched_ && !picture.empty()) return QSize(picture.width(), picture.height());
    return widgetDevicePixels(*this).size();
}

void PictureView::updatePictureArea(QRect area) {
    // Only the device pixels that show the changed picture pixels are
    // repainted, as the logical pixels that cover them.
    const Bitmap& picture = model_.working();
    const QSize box = pixelExtent();
    const QRect shown = boxAreaShowing(area, picture.width(), picture.height(), box.width(), box.height());
    if (!shown.isEmpty()) update(logicalRectOf(shown));
}

QRect PictureView::logicalRectOf(QRect pixels) const {
    const QPointF corner = windowDevicePoint(*this, QPointF(0, 0));
    const QPointF boxCorner(firstWholeDevicePixel(corner));
    const qreal ratio = devicePixelRatioF();
    const QPointF topLeft = (QPointF(pixels.topLeft()) + boxCorner - corner) / ratio;
    return QRectF(topLeft, QSizeF(pixels.size()) / ratio).toAlignedRect();
}

QPoint PictureView::picturePixelAt(QPointF position) const {
    const QPointF corner = windowDevicePoint(*this, QPointF(0, 0));
    const QPointF at = windowDevicePoint(*this, position);
    return QPoint(devicePixelContaining(at.x()), devicePixelContaining(at.y())) - firstWholeDevicePixel(corner);
}

bool PictureView::event(QEvent* event) {
    // On a screen of another scale the picture needs another logical size to
    // stay pixel for pixel.
    if (event->type() == QEvent::ScreenChangeInternal) followPictureSize();
    // Every key comes here first, shortcuts included: a key that is not the
    // band's drops it before it does what it does (a Keep keeps no outline).
    if (event->type() == QEvent::ShortcutOverride && keyboardHoldsBand() &&
        !drivesBand(*static_cast<QKeyEvent*>(event)))
        endKeyboardBand(false);
    return QWidget::event(event);
}

void PictureView::paintEvent(QPaintEvent* event) {
    paintBitmapInDevicePixels(*this, model_.working(), pixelExtent(), *event);
    if (showsLensPoint()) paintCrossHair();
}

// ---- The keyboard's lens point ----------------------------------------------

QPoint PictureView::lensPoint() const {
    const QSize extent = pixelExtent();
    QPoint point = lensPoint_;
    if (!lensPlaced_) {
        // The last bulge's centre; (0, 0) means none since the start or the last Keep.
        const QPoint centre = model_.bulgeCentre();
        const bool bulged = centre != QPoint(0, 0) && QRect(QPoint(0, 0), extent).contains(centre);
        point = bulged ? centre : QPoint(extent.width() / 2, extent.height() / 2);
    }
    // A stretched view may have shrunk since the point was placed.
    return QPoint(std::clamp(point.x(), 0, std::max(0, extent.width() - 1)),
                  std::clamp(point.y(), 0, std::max(0, extent.height() - 1)));
}

bool PictureView::showsLensPoint() const { return hasFocus() && model_.hasPicture() && !pixelExtent().isEmpty(); }

void PictureView::moveLensPoint(QPoint to, bool follow) {
    const QRect before = crossHairArea();
    lensPoint_ = to;
    lensPlaced_ = true;
    lensPoint_ = lensPoint();  // clamped to the extent
    lensExtent_ = pixelExtent();
    update(before);
    update(crossHairArea());
    if (follow) scrollToShow(lensPoint_);
}

void PictureView::scrollToShow(QPoint pixel) {
    const QPoint shown = logicalRectOf(QRect(pixel, QSize(1, 1))).center();
    host_.ensureVisible(shown.x(), shown.y(), kLensPointMargin, kLensPointMargin);
}

// ---- The keyboard's band ------------------------------------------------------

bool PictureView::keyboardHoldsBand() const { return keyboardBand_ && model_.rubberBand().active; }

void PictureView::moveBandCorner(QPoint step) {
    if (!keyboardHoldsBand()) {
        if (model_.rubberBand().active) return;  // the pointer's band
        // A Ctrl-press on the lens point: the window starts the band or, by
        // its rules, does not (no picture, a stretched view).
        Q_EMIT pressed(lensPoint(), Qt::LeftButton, Qt::ControlModifier);
        keyboardBand_ = model_.rubberBand().active;
        if (!keyboardBand_) return;
    }
    // The corner reaches one past the last pixel, so that a crop can take the
    // last row and column.
    const QSize extent = pixelExtent();
    const QPoint to = model_.rubberBand().corner + step;
    const QPoint corner(std::clamp(to.x(), 0, extent.width()), std::clamp(to.y(), 0, extent.height()));
    Q_EMIT moved(corner, Qt::ControlModifier);
    scrollToShow(corner);
}

void PictureView::endKeyboardBand(bool crop) {
    keyboardBand_ = false;
    Q_EMIT released(model_.rubberBand().corner, Qt::LeftButton, crop ? Qt::ControlModifier : Qt::NoModifier);
}

QRect PictureView::crossHairArea() const {
    const int reach = crossHairFor(devicePixelRatioF()).reach + 1;  // and the black edge
    return logicalRectOf(QRect(lensPoint() - QPoint(reach, reach), QSize(2 * reach + 1, 2 * reach + 1)));
}

void PictureView::paintCrossHair() {
    crossHairShown_ = crossHairArea();
    QPainter painter(this);
    // Painter coordinates become device pixels counted from the picture's
    // first pixel, as the picture is painted.
    const QTransform toDevice = painter.deviceTransform();
    const QPoint origin = firstWholeDevicePixel(toDevice.map(QPointF(0, 0)));
    painter.setWorldTransform(QTransform::fromTranslate(origin.x(), origin.y()) * toDevice.inverted());
    const CrossHair arms = crossHairFor(devicePixelRatioF());
    const QPoint p = lensPoint();
    const int length = arms.reach - arms.gap + 1;
    const QRect lines[] = {
        {p.x() + arms.gap, p.y(), length, 1},
        {p.x() - arms.reach, p.y(), length, 1},
        {p.x(), p.y() + arms.gap, 1, length},
        {p.x(), p.y() - arms.reach, 1, length},
    };
    for (const QRect& line : lines) painter.fillRect(line.adjusted(-1, -1, 1, 1), Qt::black);
    for (const QRect& line : lines) painter.fillRect(line, Qt::white);
}

void PictureView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QPoint step;
    switch (event->key()) {
    case Qt::Key_Left: step = {-1, 0}; break;
    case Qt::Key_Right: step = {1, 0}; break;
    case Qt::Key_Up: step = {0, -1}; break;
    case Qt::Key_Down: step = {0, 1}; break;
    case Qt::Key_Escape:
        if (!keyboardHoldsBand()) break;
        endKeyboardBand(false);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers == Qt::ControlModifier && keyboardHoldsBand()) {
            endKeyboardBand(true);
            return;
        }
        [[fallthrough]];
    case Qt::Key_Space:
        if (modifiers != Qt::NoModifier) break;
        // A click on the point's pixel, by the pointer's own path and rules.
        Q_EMIT pressed(lensPoint(), Qt::LeftButton, Qt::NoModifier);
        Q_EMIT released(lensPoint(), Qt::LeftButton, Qt::NoModifier);
        return;
    default: break;
    }
    const int stride = (modifiers & Qt::ShiftModifier) ? 10 : 1;
    if (!step.isNull() && (modifiers & ~Qt::ShiftModifier) == Qt::ControlModifier) {
        moveBandCorner(step * stride);
        return;
    }
    if (step.isNull() || (modifiers & ~(Qt::ShiftModifier | Qt::AltModifier))) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Without a picture there is nothing to point at.
    if (!model_.hasPicture()) return;
    moveLensPoint(lensPoint() + step * stride);
    // With Alt the lens follows, as it follows an Alt-move of the pointer.
    if (modifiers & Qt::AltModifier) Q_EMIT moved(lensPoint(), modifiers);
}

void PictureView::focusInEvent(QFocusEvent* event) {
    // Only the point needs painting: the picture looks the same with the focus.
    // The view scrolls to it when the focus comes by the keyboard, not when
    // the window or a menu gives it back.
    const Qt::FocusReason reason = event->reason();
    if (model_.hasPicture())
        moveLensPoint(lensPoint(), reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason);
}

void PictureView::focusOutEvent(QFocusEvent* event) {
    // The band ends when the focus moves on inside the window; while the whole
    // window is away (another program, a dialog) it waits, as the focus does.
    if (keyboardHoldsBand() && event->reason() != Qt::ActiveWindowFocusReason) endKeyboardBand(false);
    // The area last painted, not worked out from the model: the focus also
    // leaves while the window closes, when the model may be gone already.
    update(crossHairShown_);
    crossHairShown_ = QRect();
}

QVariant PictureView::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImCursorRectangle && model_.hasPicture() && !pixelExtent().isEmpty())
        return logicalRectOf(QRect(lensPoint(), QSize(1, 1)));
    return QWidget::inputMethodQuery(query);
}

void PictureView::mousePressEvent(QMouseEvent* event) {
    if (keyboardHoldsBand()) endKeyboardBand(false);
    Q_EMIT pressed(picturePixelAt(precisePosition(*this, *event)), event->button(), event->modifiers());
    // A right press is left to the context menu.
    if (event->button() == Qt::RightButton) event->ignore();
}

void PictureView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void PictureView::mouseMoveEvent(QMouseEvent* event) {
    if (keyboardHoldsBand()) return;  // the keys hold the band
    Q_EMIT moved(picturePixelAt(precisePosition(*this, *event)), event->modifiers());
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) {
    Q_EMIT released(picturePixelAt(precisePosition(*this, *event)), event->button(), event->modifiers());
}
