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

#include <cstdint>
#include <memory>
#include <span>

// Takes the bytes of a selection as they come, on the reader's thread: a
// decoder that starts before the transfer ends, or a collector.
class SelectionSink {
public:
    SelectionSink() = default;
    virtual ~SelectionSink() = default;
    SelectionSink(const SelectionSink&) = delete;
    SelectionSink& operator=(const SelectionSink&) = delete;

    // Before an incremental transfer: the size the owner announces, a hint
    // that may be wrong (0: not said).
    virtual void announced(std::uint64_t /*bytes*/) {}
    // The next piece, never empty; the reader's memory, valid during the call.
    // May throw (a failure or WorkCancelled): the transfer ends with it.
    virtual void take(std::span<const std::uint8_t> piece) = 0;
};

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
    // The bytes of one format, handed to `sink` piece by piece as they come
    // and kept nowhere else: false when the owner refuses the format. Fails
    // as pictureFormat() does, with what the sink throws, and with "Out of
    // system resources" when a piece does not fit. Reports progress when
    // the owner says how many bytes come.
    bool read(const QString& format, WorkProgress* progress, SelectionSink& sink);
    // The same bytes collected in one array; empty when the owner refuses
    // the format.
    QByteArray read(const QString& format, WorkProgress* progress);

    // How long the owner may take to answer, or to send the next piece.
    static constexpr int kAnswerTimeoutMs = 5000;

private:
    explicit X11SelectionReader(std::unique_ptr<X11Connection> connection);
    // Asks the owner for `target`: true when it answered with the bytes,
    // false when it refused.
    bool convert(xcb_atom_t target, WorkProgress* progress);
    // Asks the owner for `target` and hands its bytes to `sink`, in one
    // property or incrementally: false when it refused.
    bool receive(xcb_atom_t target, WorkProgress* progress, SelectionSink& sink);
    // The next event that `wanted` picks, waited for at most the answer
    // time-out; null when none came, throws WorkCancelled when cancelled.
    template <typename Wanted>
    Reply<xcb_generic_event_t> waitFor(Wanted wanted, WorkProgress* progress);
    // The property with its bytes, checked against the memory budget
    // first; deletes it. Null when it is gone.
    Reply<xcb_get_property_reply_t> takeProperty();
    void readIncrementally(std::uint64_t announced, WorkProgress* progress, SelectionSink& sink);

    std::unique_ptr<X11Connection> connection_;
    xcb_connection_t* xcb_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
};
