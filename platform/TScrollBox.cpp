#include "platform/TScrollBox.h"

#include <QChildEvent>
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

int TScrollBox::ClientWidth() const { return viewport()->width(); }

void TScrollBox::SetClientWidth(int width) {
    const int bar = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
    resize(width + 2 * frameWidth() + bar, height());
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
    content_->resize(std::max(right, viewport()->width()), std::max(bottom, viewport()->height()));
}

bool TScrollBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)) {
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) {
            if (event->type() == QEvent::ChildAdded) child->installEventFilter(this);
            UpdateContentExtent();
        }
    } else if (watched != content_ && watched->parent() == content_ &&
               (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        UpdateContentExtent();
    }
    return QScrollArea::eventFilter(watched, event);
}

void TScrollBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    UpdateContentExtent();
}
