#include "ui/ThumbnailStrip.h"

#include "editing/EditingModel.h"
#include "ui/ColumnLayout.h"
#include "ui/FocusRing.h"
#include "ui/ThumbWidth.h"
#include "ui/Thumbnail.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// Where the ring of a focused thumbnail lies: in its margin, around it.
QRect ringAround(const QWidget& thumbnail) {
    return thumbnail.geometry().adjusted(-kFocusRingWidth, -kFocusRingWidth, kFocusRingWidth, kFocusRingWidth);
}

// The surface the thumbnails sit on, which rings the focused one.
class ThumbnailSurface : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        const QWidget* focused = QApplication::focusWidget();
        if (!focused || focused->parentWidget() != this) return;
        QPainter painter(this);
        paintFocusRing(painter, *this, ringAround(*focused));
    }
};

}  // namespace

ThumbnailStrip::ThumbnailStrip(const EditingModel& model, QWidget* parent)
    : FocusFramedScrollArea(parent), model_(model), content_(new ThumbnailSurface),
      column_(new ColumnLayout(content_)) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFixedWidth(kStartWidth);
    // The thumbnails go down the left edge in slots kPitch apart.
    column_->setContentsMargins(kMargin, kMargin, 0, 0);
    column_->setSpacing(kPitch - kThumbHeight);
    setWidget(content_);
    placeThumbnails();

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
    auto* thumb = new Thumbnail(model_.keptStates().at(static_cast<std::size_t>(index)), content_);
    thumb->setObjectName(QStringLiteral("A%1").arg(index));
    // Counted from 1, as a person counts them.
    thumb->setAccessibleName(QStringLiteral("Kept state %1").arg(index + 1));
    thumb->setAccessibleDescription(QStringLiteral("Restores this kept state"));
    // Reached by the keyboard only: a click leaves the focus where it was.
    thumb->setFocusPolicy(Qt::TabFocus);
    connect(thumb, &Thumbnail::clicked, this, [this, index] { Q_EMIT thumbnailClicked(index); });
    connect(thumb, &Thumbnail::focusEntered, this, [this, thumb] { thumbnailFocused(*thumb); });
    connect(thumb, &Thumbnail::focusLeft, this, [this, thumb] { content_->update(ringAround(*thumb)); });
    column_->addWidget(thumb);
    setCurrent(current_);
    thumb->show();
    placeThumbnails();
    // Wide enough for the new thumbnail and its margins, beside the scroll bar
    // it may have brought.
    const int wanted = thumb->width() + 2 * kMargin;
    if (const int client = clientWidth(); client < wanted) setOuterWidth(width() + (wanted - client));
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
    placeThumbnails();
}

void ThumbnailStrip::placeThumbnails() {
    // Now, shown or hidden, rather than from the event loop: a key may move
    // the focus to a new thumbnail, and scroll to it, before then.
    fitContent();
    column_->activate();
}

void ThumbnailStrip::fitContent() {
    // The surface covers the view at least, so that its background fills the
    // strip, and reaches as far as the thumbnails do: scroll bars appear only
    // where they reach beyond the view.
    content_->resize(column_->minimumSize().expandedTo(viewport()->size()));
}

void ThumbnailStrip::resizeEvent(QResizeEvent* event) {
    FocusFramedScrollArea::resizeEvent(event);
    fitContent();
}

void ThumbnailStrip::thumbnailFocused(QWidget& thumbnail) {
    // However the thumbnail got the focus, Tab comes back to it.
    setCurrent(static_cast<int>(thumbnails().indexOf(&thumbnail)));
    ensureWidgetVisible(&thumbnail, kMargin, kMargin);
    content_->update(ringAround(thumbnail));
}

void ThumbnailStrip::setCurrent(int index) {
    const int count = static_cast<int>(thumbnails().size());
    current_ = count == 0 ? -1 : std::clamp(index, 0, count - 1);
}

void ThumbnailStrip::keyPressEvent(QKeyEvent* event) {
    const int from = static_cast<int>(thumbnails().indexOf(QApplication::focusWidget()));
    if (from < 0 || !moveFocusByKey(from, *event)) FocusFramedScrollArea::keyPressEvent(event);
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
    // The vertical bar as QScrollArea settles it for a surface at least as
    // large as the thumbnails' layout: none while everything fits the view
    // without bars; else there when the column is longer than the view, or
    // than what the horizontal bar leaves of it when the thumbnails are wider.
    const QSize room = maximumViewportSize().expandedTo(QSize(0, 0));
    const QSize needed = column_->minimumSize();
    bool bar = needed.height() > room.height();
    if (!bar && needed.width() > room.width())
        bar = needed.height() > std::max(0, room.height() - horizontalScrollBar()->sizeHint().height());
    // QAbstractScrollArea gives a shown bar the width of its size hint.
    return std::max(0, room.width() - (bar ? verticalScrollBar()->sizeHint().width() : 0));
}
