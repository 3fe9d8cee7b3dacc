#pragma once
// Sends selection contents to other X programs from a connection and thread
// of its own, in pieces as large as the server takes (megabytes, where Qt's
// clipboard sends a quarter of a megabyte at a time). The window's thread
// only hands a request over; the waiting for the bytes, the writing and the
// incremental transfer's round trips all happen here, each wait bounded.
#include <QByteArray>
#include <QFuture>

#include <xcb/xcb.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// What a requestor asked for, as its SelectionRequest event said.
struct SelectionRequest {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t selection = XCB_NONE;
    xcb_atom_t target = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
};

class X11SelectionTransfers {
public:
    // Connects to `display` (the default display when empty); null when the
    // server cannot be reached.
    static std::unique_ptr<X11SelectionTransfers> connect(const QByteArray& display);
    ~X11SelectionTransfers();
    X11SelectionTransfers(const X11SelectionTransfers&) = delete;
    X11SelectionTransfers& operator=(const X11SelectionTransfers&) = delete;

    xcb_atom_t atom(const char* name) const;
    // The selection's owner as this connection's server sees it: telling
    // whether this is the server the window lives on.
    xcb_window_t selectionOwner(xcb_atom_t selection) const;
    // False once the connection has broken: requests then go to Qt.
    bool usable() const;

    // Answers the request with `bytes` once they are made; empty bytes (the
    // making failed) refuse it. `keep` is held until the transfer has ended.
    void send(const SelectionRequest& request, const QFuture<QByteArray>& bytes, std::shared_ptr<const void> keep);

    // A requestor that leaves a piece unread this long is given up on, as
    // Qt's clipboard gives up on a silent peer.
    static constexpr int kPieceTimeoutMs = 5000;

private:
    struct Transfer;
    class Wakeup;

    X11SelectionTransfers(xcb_connection_t* connection, std::unique_ptr<Wakeup> wakeup);
    void run();
    void startSending(Transfer& transfer);
    void sendNextPiece(Transfer& transfer);
    void notify(const Transfer& transfer, xcb_atom_t property);
    void handleEvent(const xcb_generic_event_t& event);
    void finish(Transfer& transfer);

    xcb_connection_t* connection_;
    std::unique_ptr<Wakeup> wakeup_;
    xcb_atom_t incr_ = XCB_NONE;
    std::size_t pieceBytes_ = 0;

    std::mutex mutex_;
    std::deque<std::unique_ptr<Transfer>> incoming_;  // under mutex_
    std::atomic<bool> stopping_{false};

    std::deque<std::unique_ptr<Transfer>> transfers_;  // the thread's own
    std::thread thread_;
};
