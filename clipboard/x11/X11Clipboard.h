#pragma once
// The clipboard on X11. Qt's clipboard owns the selection and answers the
// list of formats and the rarely asked ones; other programs reading the PNG
// get it from a connection and thread of our own (X11SelectionSender). A
// paste reads another program's bytes on the work's thread over a connection
// of the paste's own (X11SelectionReader).
#include "clipboard/QtClipboard.h"

#include <memory>

class X11SelectionSender;

class X11Clipboard : public Clipboard {
public:
    // The window's thread, once the application runs on X11.
    X11Clipboard();
    ~X11Clipboard() override;

    void copy(const Bitmap& picture) override;
    Paste preparePaste(int screenBitsPerPixel) override;

private:
    QtClipboard qt_;
    std::unique_ptr<X11SelectionSender> sender_;
};
