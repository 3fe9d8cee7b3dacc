#include "ui/PictureView.h"

#include "editing/EditingModel.h"
#include "imaging/BitmapOps.h"
#include "ui/BitmapPainting.h"
#include "ui/DevicePixels.h"

#include <QMouseEvent>
#include <QScrollArea>

#include <cmath>

namespace {

// The event's position in the widget, to a fraction of a logical pixel. Qt 6.4
// rounds a widget's local position to whole logical pixels, which on a scaled
// screen is not a whole screen pixel; the position in the window keeps the
// fraction. An event sent straight to the widget has no window position of
// its own (it repeats the local one): its local position is all there is.
QPointF PrecisePosition(const QWidget& widget, const QMouseEvent& event) {
    const QPointF fromWindow = widget.mapFrom(widget.window(), event.scenePosition());
    const QPointF gap = fromWindow - event.position();
    return std::abs(gap.x()) < 1 && std::abs(gap.y()) < 1 ? fromWindow : event.position();
}

}  // namespace

PictureView::PictureView(const EditingModel& model, QScrollArea& host) : model_(model), host_(host) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMouseTracking(true);  // an Alt-move bulges with no button down
    host_.setWidget(this);
    connect(&model_, &EditingModel::pictureReplaced, this, [this] {
        followPictureSize();
        update();
    });
    connect(&model_, &EditingModel::workingChanged, this, &PictureView::updatePictureArea);
}

void PictureView::setStretched(bool stretched) {
    stretched_ = stretched;
    // The scroll area keeps a resizable content exactly the size of its view.
    host_.setWidgetResizable(stretched);
    followPictureSize();
    update();
}

void PictureView::followPictureSize() {
    const Bitmap& picture = model_.working();
    if (!stretched_ && !picture.Empty())
        resize(LogicalSizeHolding(QSize(picture.Width(), picture.Height()), devicePixelRatio()));
}

QSize PictureView::pixelExtent() const {
    const Bitmap& picture = model_.working();
    if (!stretched_ && !picture.Empty()) return QSize(picture.Width(), picture.Height());
    return WidgetDevicePixels(*this).size();
}

void PictureView::updatePictureArea(QRect area) {
    // Only the device pixels that show the changed picture pixels are
    // repainted, as the logical pixels that cover them.
    const Bitmap& picture = model_.working();
    const QSize box = pixelExtent();
    const QRect shown = BoxAreaShowing(area, picture.Width(), picture.Height(), box.width(), box.height());
    if (shown.isEmpty()) return;
    const QPointF corner = WindowDevicePoint(*this, QPointF(0, 0));
    const QPointF boxCorner(FirstWholeDevicePixel(corner));
    const qreal ratio = devicePixelRatioF();
    const QPointF topLeft = (QPointF(shown.topLeft()) + boxCorner - corner) / ratio;
    update(QRectF(topLeft, QSizeF(shown.size()) / ratio).toAlignedRect());
}

QPoint PictureView::picturePixelAt(QPointF position) const {
    const QPointF corner = WindowDevicePoint(*this, QPointF(0, 0));
    const QPointF at = WindowDevicePoint(*this, position);
    return QPoint(DevicePixelContaining(at.x()), DevicePixelContaining(at.y())) - FirstWholeDevicePixel(corner);
}

bool PictureView::event(QEvent* event) {
    // On a screen of another scale the picture needs another logical size to
    // stay pixel for pixel.
    if (event->type() == QEvent::ScreenChangeInternal) followPictureSize();
    return QWidget::event(event);
}

void PictureView::paintEvent(QPaintEvent* event) {
    PaintBitmapInDevicePixels(*this, model_.working(), pixelExtent(), *event);
}

void PictureView::mousePressEvent(QMouseEvent* event) {
    Q_EMIT pressed(picturePixelAt(PrecisePosition(*this, *event)), event->button(), event->modifiers());
    // A right press is left to the context menu.
    if (event->button() == Qt::RightButton) event->ignore();
}

void PictureView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void PictureView::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT moved(picturePixelAt(PrecisePosition(*this, *event)), event->modifiers());
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) {
    Q_EMIT released(picturePixelAt(PrecisePosition(*this, *event)), event->button(), event->modifiers());
}
