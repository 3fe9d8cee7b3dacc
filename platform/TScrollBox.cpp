#include "platform/TScrollBox.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QScrollBar>

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QWidget* TScrollBox::Content() {
    if (!content_) {
        content_ = new QWidget;
        content_->installEventFilter(this);
        setWidget(content_);
        UpdateContentExtent();
    }
    return content_;
}

QList<QWidget*> TScrollBox::Controls() const {
    return content_ ? content_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly) : QList<QWidget*>();
}

int TScrollBox::ClientWidth() const {
    if (isVisible()) return viewport()->width();
    // Qt lays out a hidden scroll box only once it is shown: work out the view
    // it will have, with the vertical bar if the controls reach below it.
    const int inner = width() - 2 * frameWidth();
    const bool bar = ContentBottom() > height() - 2 * frameWidth();
    return inner - (bar ? verticalScrollBar()->sizeHint().width() : 0);
}

void TScrollBox::SetClientWidth(int width) {
    // The border and the scroll bar keep their share of the outer width.
    resize(width + (this->width() - ClientWidth()), height());
}

int TScrollBox::ContentBottom() const {
    int bottom = 0;
    for (QWidget* w : Controls())
        if (!w->isHidden()) bottom = std::max(bottom, w->geometry().bottom() + 1);
    return bottom;
}

void TScrollBox::UpdateContentExtent() {
    if (!content_) return;
    int right = 0, bottom = 0;
    for (QWidget* w : Controls()) {
        if (w->isHidden()) continue;
        right = std::max(right, w->geometry().right() + 1);
        bottom = std::max(bottom, w->geometry().bottom() + 1);
    }
    // The surface covers the view at least, so its background fills the box;
    // scroll bars appear only where the controls reach beyond the view.
    // Qt shows or hides the bars later, from the event loop; they are brought
    // up to date here, so that the client width is right as soon as a control
    // has been added, and the surface then fits the view that is left.
    for (int pass = 0; pass < 3; ++pass) {
        const QSize extent(std::max(right, viewport()->width()), std::max(bottom, viewport()->height()));
        if (pass > 0 && extent == content_->size()) break;
        content_->resize(extent);
        if (isVisible()) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
}

bool TScrollBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            if (event->type() == QEvent::ChildAdded) child->installEventFilter(this);
            UpdateContentExtent();
        }
    } else if (watched != content_ && watched->parent() == content_ &&
               (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                event->type() == QEvent::Hide)) {
        UpdateContentExtent();
    }
    return QScrollArea::eventFilter(watched, event);
}

void TScrollBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    UpdateContentExtent();
}
