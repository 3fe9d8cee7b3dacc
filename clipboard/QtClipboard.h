#pragma once
// The clipboard through Qt's own, for platforms without a transport of their
// own (and for the window's tests, on Qt's offscreen platform). Qt's
// clipboard is read on the window's thread: where this transport serves, the
// platform's clipboard answers from within the process or the system without
// waiting on another program. The decoding is work for a worker thread.
#include "clipboard/Clipboard.h"

class QtClipboard : public Clipboard {
public:
    void copy(const Bitmap& picture) override;
    Paste preparePaste(int screenBitsPerPixel) override;

    // The picture this process placed on Qt's clipboard, while it is there.
    static std::optional<Bitmap> ownPicture();
};
