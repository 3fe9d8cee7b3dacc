#pragma once
// Answers other programs that read the copied picture as PNG on X11, from
// a connection and thread of its own (X11SelectionTransfers), so the bytes
// go at the speed of the X server and the window's thread only hands the
// request over. Every other request, and every other platform, stays with
// Qt's clipboard.
#include <QAbstractNativeEventFilter>

#include <memory>

class X11SelectionTransfers;

class X11SelectionSender : public QAbstractNativeEventFilter {
public:
    // Installs itself on the application when it runs on X11; the window's
    // thread. Create it after the application object and destroy it before.
    X11SelectionSender();
    ~X11SelectionSender() override;
    X11SelectionSender(const X11SelectionSender&) = delete;
    X11SelectionSender& operator=(const X11SelectionSender&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::unique_ptr<X11SelectionTransfers> transfers_;
    unsigned clipboardAtom_ = 0;
    unsigned pngAtom_ = 0;
    bool sameServer_ = false;
};
