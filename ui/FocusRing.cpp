/*
 * Paints the focus ring as solid rectangles in the active highlight colour.
 */
#include "ui/FocusRing.h"

#include <QPainter>
#include <QRegion>
#include <QWidget>

void paintFocusRing(QPainter& painter, const QWidget& widget, const QRect& outer, int width) {
    const QRect inner = outer.adjusted(width, width, -width, -width);
    const QColor colour = widget.palette().color(QPalette::Active, QPalette::Highlight);
    // The frame left after removing the inner rectangle is filled band by band, so the content
    // inside stays untouched.
    for (const QRect& band : QRegion(outer).subtracted(QRegion(inner))) painter.fillRect(band, colour);
}
