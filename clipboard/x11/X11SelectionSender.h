#pragma once
// Answers other programs that read the copied picture as PNG or BMP on X11,
// from a connection and thread of its own (X11SelectionTransfers), so the
// bytes go at the speed of the X server and the window's thread only hands
// the request over: the PNG the copy started making, the BMP copied from the
// picture a piece at a time, never made whole. Every other request, and
// every other platform, stays with Qt's clipboard.
#include <QAbstractNativeEventFilter>

#include <memory>

class X11SelectionTransfers;

class X11SelectionSender : public QAbstractNativeEventFilter {
public:
    // Installs itself on the application when it runs on X11 and a
    // connection of its own reaches the window's server; the window's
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
    unsigned bmpAtom_ = 0;
};
