#pragma once
// Sends selection contents to other X programs from a connection and thread
// of its own, in pieces as large as the server takes (megabytes, where Qt's
// clipboard sends a quarter of a megabyte at a time). The window's thread
// only hands a request over; the waiting for the bytes, the writing and the
// incremental transfer's round trips all happen here, each wait bounded.
#include "clipboard/x11/X11Connection.h"

#include <QByteArray>
#include <QFuture>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

// What a requestor asked for, as its SelectionRequest event said.
struct SelectionRequest {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t selection = XCB_NONE;
    xcb_atom_t target = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
};

// The bytes a transfer sends: made whole by other work, or copied a piece
// at a time from what they are made of, never held whole. Used on the
// transfers' thread only, once handed over.
class SelectionBytes {
public:
    SelectionBytes() = default;
    virtual ~SelectionBytes() = default;
    SelectionBytes(const SelectionBytes&) = delete;
    SelectionBytes& operator=(const SelectionBytes&) = delete;

    // The result of `made`, once it has finished; empty bytes (the making
    // failed) refuse the request. `keep` is held until the transfer ends.
    static std::unique_ptr<SelectionBytes> made(const QFuture<QByteArray>& made, std::shared_ptr<const void> keep);
    // `size` bytes that `copy` copies from `offset` on into `into`, a piece
    // at a time; `copy` holds what it copies from. A size of 0 refuses the
    // request.
    using CopyPiece = std::function<void(std::uint64_t offset, std::span<std::uint8_t> into)>;
    static std::unique_ptr<SelectionBytes> streamed(std::uint64_t size, CopyPiece copy);

    // False while the bytes are still being made.
    virtual bool ready() const = 0;
    // Once ready: how many there are.
    virtual std::uint64_t size() = 0;
    // Once ready: at most `most` of them from `offset` on, valid until the
    // next call. Fails with "Out of system resources" when a buffer for the
    // piece does not fit.
    virtual std::span<const std::uint8_t> piece(std::uint64_t offset, std::size_t most) = 0;
};

class X11SelectionTransfers {
public:
    // Takes the connection over and starts the thread that owns it from
    // then on; null when the thread's wake-up cannot be made.
    static std::unique_ptr<X11SelectionTransfers> start(std::unique_ptr<X11Connection> connection);
    ~X11SelectionTransfers();
    X11SelectionTransfers(const X11SelectionTransfers&) = delete;
    X11SelectionTransfers& operator=(const X11SelectionTransfers&) = delete;

    // False once the connection has broken: requests then go to Qt.
    bool usable() const { return !broken_.load(std::memory_order_relaxed); }

    // Answers the request with the bytes, once they are made.
    void send(const SelectionRequest& request, std::unique_ptr<SelectionBytes> bytes);

    // A requestor that leaves a piece unread this long is given up on, as
    // Qt's clipboard gives up on a silent peer.
    static constexpr int kPieceTimeoutMs = 5000;

private:
    struct Transfer;
    class Wakeup;

    X11SelectionTransfers(std::unique_ptr<X11Connection> connection, std::unique_ptr<Wakeup> wakeup);
    void run();
    void startSending(Transfer& transfer);
    void sendNextPiece(Transfer& transfer);
    void notify(const Transfer& transfer, xcb_atom_t property);
    void handleEvent(const xcb_generic_event_t& event);
    void finish(Transfer& transfer);

    std::unique_ptr<X11Connection> connection_;
    xcb_connection_t* xcb_;
    std::unique_ptr<Wakeup> wakeup_;
    xcb_atom_t incr_ = XCB_NONE;
    std::size_t pieceBytes_ = 0;

    std::mutex mutex_;
    std::deque<std::unique_ptr<Transfer>> incoming_;  // under mutex_
    std::atomic<bool> stopping_{false};
    std::atomic<bool> broken_{false};

    std::deque<std::unique_ptr<Transfer>> transfers_;  // the thread's own
    std::thread thread_;
};
