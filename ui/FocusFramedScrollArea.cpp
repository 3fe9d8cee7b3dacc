#include "ui/FocusFramedScrollArea.h"

#include "ui/FocusRing.h"

#include <QApplication>
#include <QPainter>

FocusFramedScrollArea::FocusFramedScrollArea(QWidget* parent) : QScrollArea(parent) {
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
        if ((from && isAncestorOf(from)) || (to && isAncestorOf(to))) update();
    });
}

bool FocusFramedScrollArea::hasFocusInside() const {
    const QWidget* focused = QApplication::focusWidget();
    return focused && isAncestorOf(focused);
}

bool FocusFramedScrollArea::event(QEvent* event) {
    // The scroll area draws its border while handling the paint event (the
    // viewport paints itself): the ring takes the border's place afterwards.
    const bool handled = QScrollArea::event(event);
    if (event->type() == QEvent::Paint && frameWidth() > 0 && hasFocusInside()) {
        QPainter painter(this);
        paintFocusRing(painter, *this, frameRect(), frameWidth());
    }
    return handled;
}
