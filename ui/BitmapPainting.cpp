#include "ui/BitmapPainting.h"

#include "imaging/BitmapOps.h"
#include "imaging/Error.h"
#include "ui/DevicePixels.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <new>

namespace {

// The exposed pixels are converted a strip of rows at a time into one screen
// image of this many pixels (4 MiB), made on the first paint and kept: a
// large window over a large picture needs no screen image of its own size,
// and a repaint needs no fresh memory, which can be short just when the
// message saying so is painted.
constexpr int kStripPixels = 1 << 20;

// The kept image, or a null one while the memory check refuses it (each
// paint asks again). One for the whole process: the view and every thumbnail
// paint through it, one after another on the GUI thread.
QImage& stripImage() {
    static QImage strip;
    if (strip.isNull()) {
        try {
            strip = screenImage(QSize(kStripPixels, 1));
        } catch (const Error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    return strip;
}

}  // namespace

void paintBitmapInDevicePixels(QWidget& widget, const Bitmap& bitmap, QSize box, const QPaintEvent& event) {
    if (bitmap.empty() || box.isEmpty()) return;
    QPainter painter(&widget);
    // From the widget's logical coordinates to the backing store's device pixels.
    const QTransform toDevice = painter.deviceTransform();
    const QPointF corner = toDevice.map(QPointF(0, 0));
    const QPoint origin = firstWholeDevicePixel(corner);
    // Painter coordinates become device pixels counted from the box's corner,
    // so images are put down unscaled.
    painter.setWorldTransform(QTransform::fromTranslate(origin.x(), origin.y()) * toDevice.inverted());
    const QRect boxRect(QPoint(0, 0), box);
    QImage& strip = stripImage();
    for (const QRect& exposed : event.region()) {
        const QRect area = toDevice.mapRect(QRectF(exposed)).toAlignedRect().translated(-origin).intersected(boxRect);
        if (area.isEmpty()) continue;
        if (strip.isNull() || area.width() > kStripPixels) {
            // No memory for a screen image: the plain background, and the program goes on.
            painter.fillRect(area, widget.palette().window());
            continue;
        }
        const int rowsPerStrip = std::max(1, kStripPixels / area.width());
        for (int top = area.top(); top <= area.bottom(); top += rowsPerStrip) {
            const QRect part(area.left(), top, area.width(), std::min(rowsPerStrip, area.bottom() + 1 - top));
            // The part's rows lie one after the other in the kept image's pixels.
            QImage image(strip.bits(), part.width(), part.height(), qsizetype{4} * part.width(), QImage::Format_RGB32);
            try {
                renderForScreenInto(image, bitmap, box.width(), box.height(), part.topLeft());
            } catch (const Error&) {
                // No memory for the scaled columns' table: as above.
                painter.fillRect(part, widget.palette().window());
                continue;
            } catch (const std::bad_alloc&) {
                painter.fillRect(part, widget.palette().window());
                continue;
            }
            painter.drawImage(part.topLeft(), image);
        }
    }
}
