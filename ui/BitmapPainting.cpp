#include "ui/BitmapPainting.h"

#include "imaging/BitmapOps.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

void PaintScaledBitmap(QWidget& widget, const Bitmap& bitmap, const QPaintEvent& event) {
    if (bitmap.Empty()) return;
    const QRect box = widget.rect();
    QPainter painter(&widget);
    for (const QRect& exposed : event.region()) {
        const QRect area = exposed.intersected(box);
        if (area.isEmpty()) continue;
        painter.drawImage(area.topLeft(), RenderForScreen(bitmap, box.width(), box.height(), area));
    }
}
