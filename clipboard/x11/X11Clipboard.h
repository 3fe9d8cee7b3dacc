#pragma once
// The clipboard on X11. Qt's clipboard owns the selection and answers the
// list of formats and the rarely asked ones; other programs reading the PNG
// or the BMP get it from a connection and thread of our own
// (X11SelectionSender). A paste reads another program's bytes on the work's
// thread over a connection of the paste's own (X11SelectionReader): Qt's
// clipboard, which waits on the other program on the window's thread, is
// asked only for what this program itself put there. A PNG is decoded as its
// pieces arrive (PngStreamDecoder); other formats once they all have.
#include "clipboard/QtClipboard.h"

#include <memory>

class X11SelectionSender;

class X11Clipboard : public Clipboard {
public:
    // The window's thread, once the application runs on X11. The sender it
    // owns lives as long as it does: make it after the application object
    // and destroy it before.
    X11Clipboard();
    ~X11Clipboard() override;

    void copy(const Bitmap& picture) override;
    Paste preparePaste(int screenBitsPerPixel) override;

private:
    QtClipboard qt_;
    std::unique_ptr<X11SelectionSender> sender_;
};
