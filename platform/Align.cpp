/*
 * Keeps each control's edge alignment in a dynamic property and lays out a parent's aligned
 * children in passes from top to client, shrinking a remaining rectangle as each edge control
 * takes its strip. One shared event filter runs the layout again when an aligned control is shown,
 * hidden or resized. A second property on the parent marks a layout in progress, so the resizes
 * that the layout itself causes do not start it again.
 */
#include "platform/Align.h"

#include <QEvent>
#include <QFrame>
#include <QWidget>

namespace {
constexpr const char* kAlignProperty = "wobbleAlign";
constexpr const char* kArrangingProperty = "wobbleArranging";

// The client rectangle that a parent lays its aligned children out in.
QRect ClientRectOf(QWidget* parent) {
    // A frame's border and margins are left out of the area.
    if (auto* frame = qobject_cast<QFrame*>(parent)) return frame->contentsRect();
    return parent->rect();
}

// Re-arranges a control's parent when the control's visibility or size changes.
class AlignWatcher : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::Resize) {
            auto* control = static_cast<QWidget*>(watched);
            if (QWidget* parent = control->parentWidget())
                if (!parent->property(kArrangingProperty).toBool()) ArrangeAligned(parent, ClientRectOf(parent));
        }
        // Returning false lets the control handle the event as usual.
        return false;
    }
};

AlignWatcher* Watcher() {
    // One filter, created on first use and never deleted, serves every control.
    static AlignWatcher* watcher = new AlignWatcher;
    return watcher;
}
}  // namespace

void SetAlign(QWidget* control, TAlign align) {
    control->setProperty(kAlignProperty, static_cast<int>(align));
    // Removed first, so that alNone leaves no filter and a repeated call installs it once.
    control->removeEventFilter(Watcher());
    if (align != TAlign::alNone) control->installEventFilter(Watcher());
    if (QWidget* parent = control->parentWidget()) ArrangeAligned(parent, ClientRectOf(parent));
}

TAlign AlignOf(const QWidget* control) {
    const QVariant v = control->property(kAlignProperty);
    return v.isValid() ? static_cast<TAlign>(v.toInt()) : TAlign::alNone;
}

void ArrangeAligned(QWidget* parent, const QRect& clientRect) {
    parent->setProperty(kArrangingProperty, true);
    QRect rest = clientRect;
    for (TAlign pass : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
        for (QObject* child : parent->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isWindow() || w->isHidden() || AlignOf(w) != pass) continue;
            switch (pass) {
            case TAlign::alTop:
                w->setGeometry(rest.left(), rest.top(), rest.width(), w->height());
                rest.setTop(rest.top() + w->height());
                break;
            case TAlign::alBottom:
                // QRect's bottom() is top + height - 1, hence the + 1: with rest spanning rows 0
                // to 99 and a 20-pixel control, the control starts at row 80 and rest then ends at
                // row 79.
                w->setGeometry(rest.left(), rest.bottom() + 1 - w->height(), rest.width(), w->height());
                rest.setBottom(rest.bottom() - w->height());
                break;
            case TAlign::alLeft:
                w->setGeometry(rest.left(), rest.top(), w->width(), rest.height());
                rest.setLeft(rest.left() + w->width());
                break;
            case TAlign::alRight:
                w->setGeometry(rest.right() + 1 - w->width(), rest.top(), w->width(), rest.height());
                rest.setRight(rest.right() - w->width());
                break;
            case TAlign::alClient:
                // Once the edges have taken more than the area, rest can have a negative size, and
                // the client control then gets zero. Every client-aligned child gets the same
                // remaining rectangle.
                w->setGeometry(rest.left(), rest.top(), std::max(rest.width(), 0), std::max(rest.height(), 0));
                break;
            case TAlign::alNone: break;
            }
        }
    }
    parent->setProperty(kArrangingProperty, false);
}
