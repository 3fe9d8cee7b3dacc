#pragma once
// Holds back the user's input while long work runs, and delivers it in order
// once the work is over and the code that ran it has put its result in place.
// Until the progress dialog shows, Qt itself keeps the input waiting (the
// work's event loop excludes it); once the dialog takes input, the input for
// every other window comes here instead, so that the main window is never
// blocked by the dialog (a close request still reaches it) while nothing the
// user does there acts before the work is over: a press, a move, a key or a
// shortcut changes no picture meanwhile, and a release still ends the gesture
// it belongs to, after the work.
//
// Input held back for a window that is gone by then is dropped; input for a
// window that a modal dialog blocks by then is dropped by Qt, as it would
// have been had it come then.
#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>

class QEvent;
class QWindow;

class HeldInput : public QObject {
public:
    // Holds the input back while it lives (on the window's thread; nested
    // holds count as one). When the last one ends, what was held is delivered
    // from the event loop, along with whatever came meanwhile.
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };

    // Input to `window` (the progress dialog's) goes through while it is held.
    static void letThrough(QWindow* window);
    // Forgets what was held (the window it was for is closing).
    static void discard();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };

    HeldInput();
    static HeldInput& instance();
    bool holding() const;
    bool passes(const QObject* receiver) const;
    void deliver();

    int holds_ = 0;
    bool deliveryDue_ = false;
    bool delivering_ = false;
    std::deque<Held> held_;
    std::deque<QPointer<QWindow>> passing_;
};
