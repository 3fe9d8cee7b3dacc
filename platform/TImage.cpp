/*
 * A widget that shows a picture: it paints the bitmap at its own size or stretched to the widget,
 * takes the picture's size when auto-sizing, and passes mouse presses, moves, releases and clicks
 * to optional handlers, each run under the default error handler. Changes to the picture call back
 * into the control, which resizes and repaints. Inside a scroll box, alignment is left to the box
 * instead of to edge layout.
 */
#include "platform/TImage.h"

#include "imaging/BitmapOps.h"
#include "platform/Application.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>

namespace {
// The scroll box hosting the control as its content, if any.
QScrollArea* HostScrollArea(QWidget* control) {
    QWidget* viewport = control->parentWidget();
    auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
    // Only the scroll box's own content counts, not any other widget inside its viewport.
    return area && area->widget() == control ? area : nullptr;
}
}  // namespace

TImage::TImage(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    picture_.SetOnChange([this] { PictureChanged(); });
}

void TImage::SetStretch(bool on) {
    if (stretch_ == on) return;
    stretch_ = on;
    update();
}

void TImage::SetAutoSize(bool on) {
    autoSize_ = on;
    ApplyAutoSize();
}

void TImage::SetAlign(TAlign align) {
    align_ = align;
    if (QScrollArea* area = HostScrollArea(this)) {
        // A scroll box keeps a client-aligned control exactly the size of its view.
        area->setWidgetResizable(align == TAlign::alClient);
    } else {
        ::SetAlign(this, align);
    }
    ApplyAutoSize();
    update();
}

void TImage::PictureChanged() {
    ApplyAutoSize();
    update();
}

void TImage::ApplyAutoSize() {
    // A client-aligned control takes its size from its parent, so the picture's size is not
    // applied; an empty picture leaves the size as it is.
    if (!autoSize_ || align_ == TAlign::alClient) return;
    const int w = picture_.Width(), h = picture_.Height();
    if (w > 0 && h > 0) resize(w, h);
}

void TImage::paintEvent(QPaintEvent* event) {
    const Bitmap* bitmap = picture_.PeekBitmap();
    // When the picture has no bitmap, or an empty one, nothing is painted.
    if (!bitmap || bitmap->Empty()) return;
    const int boxW = stretch_ ? width() : bitmap->Width();
    const int boxH = stretch_ ? height() : bitmap->Height();
    QPainter painter(this);
    for (const QRect& exposed : event->region()) {
        // Only the part of each exposed rectangle inside the picture's box is rendered, piece by
        // piece, so a small repaint renders a small area.
        const QRect area = exposed.intersected(QRect(0, 0, boxW, boxH));
        if (area.isEmpty()) continue;
        painter.drawImage(area.topLeft(), RenderForScreen(*bitmap, boxW, boxH, area));
    }
}

void TImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) leftPressed_ = true;
    if (OnMouseDown) {
        const QPoint p = event->position().toPoint();
        Application::Guarded([&] { OnMouseDown(this, MouseButtonOf(*event), ShiftStateOf(*event), p.x(), p.y()); });
    }
    // A right press is left to the context menu.
    if (event->button() == Qt::RightButton) event->ignore();
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void TImage::mouseMoveEvent(QMouseEvent* event) {
    if (OnMouseMove) {
        const QPoint p = event->position().toPoint();
        Application::Guarded([&] { OnMouseMove(this, ShiftStateOf(*event), p.x(), p.y()); });
    }
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (OnMouseUp)
        Application::Guarded([&] { OnMouseUp(this, MouseButtonOf(*event), ShiftStateOf(*event), p.x(), p.y()); });
    if (event->button() == Qt::LeftButton) {
        // A click is a left release inside the control after a left press on it; releasing outside
        // cancels it.
        const bool click = leftPressed_ && rect().contains(p);
        leftPressed_ = false;
        if (click && OnClick) Application::Guarded([&] { OnClick(this); });
    }
}
