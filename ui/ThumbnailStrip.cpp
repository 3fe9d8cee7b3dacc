#include "ui/ThumbnailStrip.h"

#include "editing/EditingModel.h"
#include "ui/BitmapPainting.h"
#include "ui/DevicePixels.h"
#include "ui/ThumbWidth.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

// One kept state, shown scaled to the thumbnail's size; a left press and
// release on it is a click.
class Thumbnail : public QWidget {
    Q_OBJECT
public:
    Thumbnail(const Bitmap& state, QWidget* parent) : QWidget(parent), state_(state) {}

Q_SIGNALS:
    void clicked();

protected:
    // Drawn at the screen's density: the state scaled to the device pixels the thumbnail covers.
    void paintEvent(QPaintEvent* event) override {
        PaintBitmapInDevicePixels(*this, state_, WidgetDevicePixels(*this).size(), *event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) leftPressed_ = true;
        if (event->button() == Qt::RightButton) event->ignore();  // left to the context menu
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        const bool click = leftPressed_ && rect().contains(event->position().toPoint());
        leftPressed_ = false;
        if (click) Q_EMIT clicked();
    }

private:
    const Bitmap state_;  // shares the kept state's pixels
    bool leftPressed_ = false;
};

}  // namespace

ThumbnailStrip::ThumbnailStrip(const EditingModel& model, QWidget* parent)
    : QScrollArea(parent), model_(model), content_(new QWidget) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFixedWidth(kStartWidth);
    content_->installEventFilter(this);
    setWidget(content_);
    updateContentExtent();

    connect(&model_, &EditingModel::keptStateAdded, this, &ThumbnailStrip::addThumbnail);
    connect(&model_, &EditingModel::keptStatesTrimmed, this, [this] {
        removeThumbnailsFrom(1);
        setOuterWidth(thumbnails().constFirst()->width() + 2 * kMargin);
    });
    connect(&model_, &EditingModel::keptStatesCleared, this, [this] {
        removeThumbnailsFrom(0);
        setOuterWidth(kClearedWidth);
    });
}

QList<QWidget*> ThumbnailStrip::thumbnails() const {
    return content_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

void ThumbnailStrip::addThumbnail(int index) {
    const Bitmap& state = model_.keptStates().at(static_cast<std::size_t>(index));
    auto* thumb = new Thumbnail(state, content_);
    thumb->setObjectName(QStringLiteral("A%1").arg(index));
    // Counted from 1, as a person counts them.
    thumb->setAccessibleName(QStringLiteral("Kept state %1").arg(index + 1));
    // Slots are counted from the top of the strip's content, so a thumbnail
    // lands in its slot however far the strip is scrolled.
    thumb->setGeometry(kMargin, index * kPitch + kMargin, ThumbWidth(state.Width(), state.Height()), kThumbHeight);
    connect(thumb, &Thumbnail::clicked, this, [this, index] { Q_EMIT thumbnailClicked(index); });
    thumb->show();
    if (clientWidth() < thumb->width() + 2 * kMargin) setClientWidth(thumb->width() + 2 * kMargin);
}

void ThumbnailStrip::removeThumbnailsFrom(qsizetype first) {
    const QList<QWidget*> thumbs = thumbnails();
    for (qsizetype i = thumbs.size() - 1; i >= first; --i) delete thumbs[i];
}

void ThumbnailStrip::setOuterWidth(int width) {
    // A thumbnail of an extremely wide picture is as wide as a widget can be;
    // the strip stops at that limit too.
    setFixedWidth(std::min(width, QWIDGETSIZE_MAX));
}

int ThumbnailStrip::clientWidth() const {
    if (isVisible()) return viewport()->width();
    // Qt lays out a hidden scroll area only once it is shown: work out the view
    // it will have, with the vertical bar if the thumbnails reach below it.
    const int inner = width() - 2 * frameWidth();
    const bool bar = content_->childrenRect().bottom() + 1 > height() - 2 * frameWidth();
    return inner - (bar ? verticalScrollBar()->sizeHint().width() : 0);
}

void ThumbnailStrip::setClientWidth(int width) {
    // The border and the scroll bar keep their share of the outer width.
    setOuterWidth(width + (this->width() - clientWidth()));
}

void ThumbnailStrip::updateContentExtent() {
    // The thumbnails that are not hidden; nothing at all gives 0 × 0.
    const QRect used = content_->childrenRect();
    const int right = used.right() + 1, bottom = used.bottom() + 1;
    // The surface covers the view at least, so its background fills the strip;
    // scroll bars appear only where the thumbnails reach beyond the view.
    // Qt shows or hides the bars later, from the event loop; they are brought
    // up to date here, so that the client width is right as soon as a
    // thumbnail has been added, and the surface then fits the view that is left.
    for (int pass = 0; pass < 3; ++pass) {
        const QSize extent(std::max(right, viewport()->width()), std::max(bottom, viewport()->height()));
        if (pass > 0 && extent == content_->size()) break;
        content_->resize(extent);
        if (isVisible()) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}

bool ThumbnailStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            if (event->type() == QEvent::ChildAdded) child->installEventFilter(this);
            updateContentExtent();
        }
    } else if (watched != content_ && watched->parent() == content_ &&
               (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                event->type() == QEvent::Hide)) {
        updateContentExtent();
    }
    return QScrollArea::eventFilter(watched, event);
}

void ThumbnailStrip::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    updateContentExtent();
}

#include "ThumbnailStrip.moc"
