#pragma once
// The system clipboard as the window speaks to it. A copy places a share of
// the picture (no pixels are copied); other programs get its bytes, made on
// worker threads, without the window's thread waiting on them. A paste is
// prepared on the window's thread without waiting on any other program: it is
// either this program's own copy, ready at once, or work that reads and
// decodes another program's picture on a worker thread (inside BusyWork),
// each wait on the other program bounded and cancellable.
//
// One transport a platform stands behind it: X11 and Wayland each with
// connections and threads of their own, and Qt's clipboard elsewhere.
#include "imaging/Bitmap.h"
#include "imaging/WorkProgress.h"

#include <functional>
#include <memory>
#include <optional>

// What a paste takes.
struct Paste {
    // This program's own copy, as the share it is.
    std::optional<Bitmap> own;
    // Otherwise, work for a worker thread: the other program's picture,
    // decoded; nothing when the clipboard holds no picture (no failure).
    // Fails with the reader's message, "Unsupported clipboard format" when
    // the owner does not answer in time, "Out of system resources" when the
    // bytes do not fit, WorkCancelled when cancelled. Empty when there is
    // nothing to read at all.
    std::function<std::optional<Bitmap>(WorkProgress*)> work;
};

class Clipboard {
public:
    Clipboard() = default;
    virtual ~Clipboard() = default;
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    // The window's thread. Places a share of the picture on the clipboard;
    // an empty picture only empties it.
    virtual void copy(const Bitmap& picture) = 0;
    // The window's thread; never waits on another program. JPEG decoding
    // depends on the screen's bits a pixel, as opening a file does.
    virtual Paste preparePaste(int screenBitsPerPixel) = 0;
};

// The clipboard of the platform the application runs on. Create it once the
// application object exists; destroy it before the application object.
std::unique_ptr<Clipboard> systemClipboard();
