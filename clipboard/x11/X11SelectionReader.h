#pragma once
// Reads another program's clipboard on X11 from a connection of its own, on
// the thread of the work that pastes: the window's thread goes on painting
// and answering while the bytes come, however many there are. Each wait for
// the other program is bounded (as Qt's clipboard bounds its own) and ends
// early when the work is cancelled. Every block the bytes need is checked
// against the memory budget before it is taken.
#include "clipboard/x11/X11Connection.h"
#include "imaging/WorkProgress.h"

#include <QByteArray>
#include <QString>

#include <memory>

class X11SelectionReader {
public:
    // The window's thread. Null when the program does not run on X11, or
    // no connection of its own reaches the server the window is on.
    static std::unique_ptr<X11SelectionReader> forClipboard();
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // The work's thread from here on, one call at a time.
    // The format a paste takes (pastedPictureFormat) of those the
    // clipboard's owner offers, however many it lists; empty when nobody
    // owns the clipboard, or the owner offers no picture or refuses to say
    // what it offers. Fails with "Unsupported clipboard format" when the
    // owner does not answer in time, and when it offers its picture only as
    // an X pixmap, which the program does not read.
    QString pictureFormat(WorkProgress* progress);
    // The bytes of one format; empty when the owner refuses it. Fails as
    // pictureFormat() does, and with "Out of system resources" when the
    // bytes do not fit. Reports progress when the owner says how many bytes
    // come.
    QByteArray read(const QString& format, WorkProgress* progress);

    // How long the owner may take to answer, or to send the next piece.
    static constexpr int kAnswerTimeoutMs = 5000;

private:
    explicit X11SelectionReader(std::unique_ptr<X11Connection> connection);
    // Asks the owner for `target`: true when it answered with the bytes,
    // false when it refused.
    bool convert(xcb_atom_t target, WorkProgress* progress);
    // The next event that `wanted` picks, waited for at most the answer
    // time-out; null when none came, throws WorkCancelled when cancelled.
    template <typename Wanted>
    Reply<xcb_generic_event_t> waitFor(Wanted wanted, WorkProgress* progress);
    // The property's bytes, and its type; deletes it.
    QByteArray takeProperty(xcb_atom_t* type);
    QByteArray readIncrementally(std::uint64_t announced, WorkProgress* progress);

    std::unique_ptr<X11Connection> connection_;
    xcb_connection_t* xcb_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
};
