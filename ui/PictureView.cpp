#include "ui/PictureView.h"

#include "editing/EditingModel.h"
#include "imaging/BitmapOps.h"
#include "ui/BitmapPainting.h"

#include <QMouseEvent>
#include <QScrollArea>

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
    if (!stretched_ && !picture.Empty()) resize(picture.Width(), picture.Height());
}

void PictureView::updatePictureArea(QRect area) {
    // Only the view pixels that show the changed picture pixels are repainted.
    const Bitmap& picture = model_.working();
    update(BoxAreaShowing(area, picture.Width(), picture.Height(), width(), height()));
}

void PictureView::paintEvent(QPaintEvent* event) { PaintScaledBitmap(*this, model_.working(), *event); }

void PictureView::mousePressEvent(QMouseEvent* event) {
    Q_EMIT pressed(event->position().toPoint(), event->button(), event->modifiers());
    // A right press is left to the context menu.
    if (event->button() == Qt::RightButton) event->ignore();
}

void PictureView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press like any other.
    mousePressEvent(event);
}

void PictureView::mouseMoveEvent(QMouseEvent* event) { Q_EMIT moved(event->position().toPoint(), event->modifiers()); }

void PictureView::mouseReleaseEvent(QMouseEvent* event) {
    Q_EMIT released(event->position().toPoint(), event->button(), event->modifiers());
}
