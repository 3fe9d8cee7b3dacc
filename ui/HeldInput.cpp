#include "ui/HeldInput.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

HeldInput::HeldInput() : QObject(QCoreApplication::instance()) {
    // Installed once and for good: while nothing is held back it only looks.
    QCoreApplication::instance()->installEventFilter(this);
}

HeldInput& HeldInput::instance() {
    static QPointer<HeldInput> one;
    if (!one) one = new HeldInput;  // the application owns it
    return *one;
}

HeldInput::Hold::Hold() { ++instance().holds_; }

HeldInput::Hold::~Hold() {
    HeldInput& input = instance();
    if (--input.holds_ > 0) return;
    // Delivered from the event loop, once the code that ran the work has put
    // its result in place; input that comes meanwhile waits behind.
    input.deliveryDue_ = true;
    QMetaObject::invokeMethod(&input, &HeldInput::deliver, Qt::QueuedConnection);
}

void HeldInput::letThrough(QWindow* window) {
    std::deque<QPointer<QWindow>>& passing = instance().passing_;
    std::erase_if(passing, [](const QPointer<QWindow>& w) { return w.isNull(); });
    passing.emplace_back(window);
}

void HeldInput::discard() { instance().held_.clear(); }

bool HeldInput::holding() const { return holds_ > 0 || (deliveryDue_ && !delivering_); }

namespace {

// The window an event's receiver belongs to: itself, or the window of the
// widget it belongs to (a shortcut's or an action's parent).
const QWindow* windowOf(const QObject* receiver) {
    if (receiver->isWindowType()) return static_cast<const QWindow*>(receiver);
    for (const QObject* o = receiver; o; o = o->parent())
        if (o->isWidgetType()) return static_cast<const QWidget*>(o)->window()->windowHandle();
    return nullptr;
}

}  // namespace

bool HeldInput::passes(const QObject* receiver) const {
    const QWindow* window = windowOf(receiver);
    return window && std::any_of(passing_.begin(), passing_.end(), [window](const QPointer<QWindow>& w) {
               return w.data() == window;
           });
}

bool HeldInput::eventFilter(QObject* receiver, QEvent* event) {
    if (!holding()) return false;
    // Input reaches a window first, which hands it on to its widgets; a
    // shortcut goes straight to its action or QShortcut (the dialog's Escape
    // is one), before any window sees the key.
    const bool input = (receiver->isWindowType() && event->isInputEvent()) || event->type() == QEvent::Shortcut;
    if (!input || passes(receiver)) return false;
    held_.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

void HeldInput::deliver() {
    // A delivery already under way (work that a delivered event started has
    // shown a message box since) goes on with the rest once it returns.
    if (holds_ > 0 || delivering_) return;
    delivering_ = true;
    // What is delivered may start work of its own: the rest waits for it.
    while (!held_.empty() && holds_ == 0) {
        const Held next = std::move(held_.front());
        held_.pop_front();
        if (next.receiver) QCoreApplication::sendEvent(next.receiver, next.event.get());
    }
    delivering_ = false;
    deliveryDue_ = false;
}
