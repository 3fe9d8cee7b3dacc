#pragma once
// The clipboard on Wayland. A copy becomes the seat's selection through data
// sources of the program's own (WaylandSelection), and other programs read
// its bytes from the selection's thread, each in its own pipe, without the
// window's thread taking part: the PNG from the parallel writer started at
// the copy, the BMP streamed from the picture. A paste of our own copy takes
// the picture itself; another program's offer is read through Qt's
// clipboard, whose data device is the one compositors serve.
#include "clipboard/QtClipboard.h"

#include <memory>

class WaylandSelection;

class WaylandClipboard : public Clipboard {
public:
    // The window's thread, once the application runs on Wayland. Null when
    // the compositor offers no clipboard to data sources of our own (then
    // Qt's clipboard serves alone).
    static std::unique_ptr<Clipboard> create();
    ~WaylandClipboard() override;

    void copy(const Bitmap& picture) override;
    Paste preparePaste(int screenBitsPerPixel) override;

private:
    explicit WaylandClipboard(std::unique_ptr<WaylandSelection> selection);

    QtClipboard qt_;
    std::unique_ptr<WaylandSelection> selection_;
};
