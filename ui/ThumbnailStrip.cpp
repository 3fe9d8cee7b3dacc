#include "ui/ThumbnailStrip.h"

#include "editing/EditingModel.h"
#include "ui/FocusRing.h"
#include "ui/ThumbWidth.h"
#include "ui/Thumbnail.h"

#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// Where the ring of a focused thumbnail lies: in its margin, around it.
QRect RingAround(const QWidget& thumbnail) {
    return thumbnail.geometry().adjusted(-kFocusRingWidth, -kFocusRingWidth, kFocusRingWidth, kFocusRingWidth);
}

// The surface the thumbnails sit on, which rings the focused one.
class ThumbnailSurface : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        const QWidget* focused = QApplication::focusWidget();
        if (!focused || focused->parentWidget() != this) return;
        QPainter painter(this);
        PaintFocusRing(painter, *this, RingAround(*focused));
    }
};

}  // namespace

ThumbnailStrip::ThumbnailStrip(const EditingModel& model, QWidget* parent)
    : FocusFramedScrollArea(parent), model_(model), content_(new ThumbnailSurface) {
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

QWidget* ThumbnailStrip::currentThumbnail() const {
    const QList<QWidget*> thumbs = thumbnails();
    return current_ >= 0 && current_ < thumbs.size() ? thumbs[current_] : nullptr;
}

void ThumbnailStrip::addThumbnail(int index) {
    const Bitmap& state = model_.keptStates().at(static_cast<std::size_t>(index));
    auto* thumb = new Thumbnail(state, content_);
    thumb->setObjectName(QStringLiteral("A%1").arg(index));
    // Counted from 1, as a person counts them.
    thumb->setAccessibleName(QStringLiteral("Kept state %1").arg(index + 1));
    thumb->setAccessibleDescription(QStringLiteral("Restores this kept state"));
    // Reached by the keyboard only: a click leaves the focus where it was.
    thumb->setFocusPolicy(Qt::TabFocus);
    // Slots are counted from the top of the strip's content, so a thumbnail
    // lands in its slot however far the strip is scrolled.
    thumb->setGeometry(kMargin, index * kPitch + kMargin, ThumbWidth(state.Width(), state.Height()), kThumbHeight);
    connect(thumb, &Thumbnail::clicked, this, [this, index] { Q_EMIT thumbnailClicked(index); });
    setCurrent(current_);
    thumb->show();
    if (clientWidth() < thumb->width() + 2 * kMargin) setClientWidth(thumb->width() + 2 * kMargin);
}

void ThumbnailStrip::removeThumbnailsFrom(qsizetype first) {
    const QList<QWidget*> thumbs = thumbnails();
    // The keyboard focus on a thumbnail that goes passes to the last one that
    // stays or, with none left, on along the Tab chain as from any widget hidden.
    if (QWidget* focused = QApplication::focusWidget(); thumbs.indexOf(focused) >= first) {
        if (first > 0)
            thumbs[first - 1]->setFocus(Qt::OtherFocusReason);
        else
            focused->hide();
    }
    for (qsizetype i = thumbs.size() - 1; i >= first; --i) delete thumbs[i];
    setCurrent(current_);
}

void ThumbnailStrip::setCurrent(int index) {
    const int count = static_cast<int>(thumbnails().size());
    current_ = count == 0 ? -1 : std::clamp(index, 0, count - 1);
}

bool ThumbnailStrip::moveFocusByKey(int from, const QKeyEvent& event) {
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    const QList<QWidget*> thumbs = thumbnails();
    int to = from;
    switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Left: to = from - 1; break;
    case Qt::Key_Down:
    case Qt::Key_Right: to = from + 1; break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = static_cast<int>(thumbs.size()) - 1; break;
    default: return false;
    }
    // Past either end the key is still taken, so that the strip does not scroll instead.
    if (to >= 0 && to < thumbs.size()) thumbs[to]->setFocus(Qt::OtherFocusReason);
    return true;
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
    } else if (watched != content_ && watched->parent() == content_) {
        auto* thumb = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: updateContentExtent(); break;
        case QEvent::FocusIn:
            // However the thumbnail got the focus, Tab comes back to it.
            setCurrent(static_cast<int>(thumbnails().indexOf(thumb)));
            ensureWidgetVisible(thumb, kMargin, kMargin);
            content_->update(RingAround(*thumb));
            break;
        case QEvent::FocusOut: content_->update(RingAround(*thumb)); break;
        case QEvent::KeyPress:
            if (moveFocusByKey(static_cast<int>(thumbnails().indexOf(thumb)), *static_cast<QKeyEvent*>(event)))
                return true;
            break;
        default: break;
        }
    }
    return FocusFramedScrollArea::eventFilter(watched, event);
}

void ThumbnailStrip::resizeEvent(QResizeEvent* event) {
    FocusFramedScrollArea::resizeEvent(event);
    updateContentExtent();
}
