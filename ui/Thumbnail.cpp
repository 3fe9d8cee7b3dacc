/*
 * Draws one kept state scaled to the thumbnail at the screen's pixel density, and turns input into
 * clicked: a left press followed by a left release inside the widget, or a plain Space, Return or
 * Enter. Focus changes are passed on as focusEntered and focusLeft.
 */
#include "ui/Thumbnail.h"

#include "ui/BitmapPainting.h"
#include "ui/DevicePixels.h"
#include "ui/ThumbWidth.h"

#include <QKeyEvent>
#include <QMouseEvent>

Thumbnail::Thumbnail(const Bitmap& state, QWidget* parent)
    : QWidget(parent), state_(state), size_(thumbWidth(state.width(), state.height()), kThumbHeight) {}

void Thumbnail::paintEvent(QPaintEvent* event) {
    // Drawn at the screen's density: the state scaled to the device pixels the thumbnail covers.
    paintBitmapInDevicePixels(*this, state_, widgetDevicePixels(*this).size(), *event);
}

void Thumbnail::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) leftPressed_ = true;
    if (event->button() == Qt::RightButton) event->ignore();  // left to the context menu
}

// The second press of a double click counts as a press too, so its release still completes a
// click.
void Thumbnail::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void Thumbnail::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A release outside the widget cancels the click, as does one without a left press here.
    const bool click = leftPressed_ && rect().contains(event->position().toPoint());
    leftPressed_ = false;
    if (click) Q_EMIT clicked();
}

void Thumbnail::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        click();
        return;
    }
    // QWidget's default ignores the key, so it reaches the strip.
    QWidget::keyPressEvent(event);
}

void Thumbnail::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    Q_EMIT focusEntered();
}

void Thumbnail::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    Q_EMIT focusLeft();
}
