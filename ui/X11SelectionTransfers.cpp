#include "ui/X11SelectionTransfers.h"

#include "imaging/ThreadHandoffs.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

using Clock = std::chrono::steady_clock;

// The largest piece written at once. A few megabytes make the transfer of
// a large PNG a handful of round trips; larger pieces gain nothing more and
// make the requestor grow its buffer in bigger steps.
constexpr std::size_t kLargestPiece = std::size_t{4} << 20;

// While a transfer waits for its bytes to be made, the thread looks again
// this often; the making takes tens of milliseconds or more.
constexpr int kBytesPollMs = 2;

// What a request header and a property request's fixed part take of the
// server's largest request.
constexpr std::size_t kRequestOverhead = 64;

}  // namespace

struct X11SelectionTransfers::Transfer {
    SelectionRequest request;
    QFuture<QByteArray> pending;  // until the bytes are made
    std::shared_ptr<const void> keep;
    QByteArray bytes;
    qsizetype sent = 0;
    bool started = false;
    bool incremental = false;  // sent in pieces, each once the requestor took the last
    bool done = false;
    Clock::time_point deadline;
};

// Wakes the thread from its poll when a request comes in or it must stop.
class X11SelectionTransfers::Wakeup {
public:
    explicit Wakeup(int fd) : fd_(fd) {}
    ~Wakeup() { ::close(fd_); }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    int fd() const { return fd_; }
    void wake() const {
        const std::uint64_t one = 1;
        // A full counter already means "wake up": nothing to do on failure.
        [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
    }
    void clear() const {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
    }

private:
    int fd_;
};

std::unique_ptr<X11SelectionTransfers> X11SelectionTransfers::connect(const QByteArray& display) {
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11SelectionTransfers>(new X11SelectionTransfers(connection, std::make_unique<Wakeup>(fd)));
}

X11SelectionTransfers::X11SelectionTransfers(xcb_connection_t* connection, std::unique_ptr<Wakeup> wakeup)
    : connection_(connection), wakeup_(std::move(wakeup)) {
    incr_ = atom("INCR");
    // In units of four bytes; with BIG-REQUESTS, which this call turns on,
    // typically 16 MiB.
    const std::size_t largestRequest = std::size_t{xcb_get_maximum_request_length(connection_)} * 4;
    pieceBytes_ = std::min(
        kLargestPiece, largestRequest > 2 * kRequestOverhead ? largestRequest - kRequestOverhead : kRequestOverhead);
    thread_ = std::thread([this] { run(); });
}

X11SelectionTransfers::~X11SelectionTransfers() {
    stopping_ = true;
    wakeup_->wake();
    thread_.join();
    // Transfers in flight end here; their requestors time out as they would
    // with any owner that went away.
    transfers_.clear();
    incoming_.clear();
    xcb_disconnect(connection_);
}

xcb_atom_t X11SelectionTransfers::atom(const char* name) const {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

xcb_window_t X11SelectionTransfers::selectionOwner(xcb_atom_t selection) const {
    const xcb_get_selection_owner_cookie_t cookie = xcb_get_selection_owner(connection_, selection);
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(connection_, cookie, nullptr);
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
}

bool X11SelectionTransfers::usable() const { return !xcb_connection_has_error(connection_); }

void X11SelectionTransfers::send(const SelectionRequest& request, const QFuture<QByteArray>& bytes,
                                 std::shared_ptr<const void> keep) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = request;
    // An obsolete requestor names no property: the target's name serves.
    if (transfer->request.property == XCB_NONE) transfer->request.property = request.target;
    transfer->pending = bytes;
    transfer->keep = std::move(keep);
    {
        const std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(transfer));
    }
    wakeup_->wake();
}

void X11SelectionTransfers::run() {
    pollfd watched[2] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wakeup_->fd(), POLLIN, 0}};
    while (!stopping_) {
        {
            const std::lock_guard lock(mutex_);
            for (auto& transfer : incoming_) transfers_.push_back(std::move(transfer));
            incoming_.clear();
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            handleEvent(*event);
            std::free(event);
        }
        const Clock::time_point now = Clock::now();
        int timeoutMs = -1;
        for (auto& transfer : transfers_) {
            if (!transfer->started) {
                if (transfer->pending.isFinished())
                    startSending(*transfer);
                else
                    timeoutMs = kBytesPollMs;
            } else if (!transfer->done && now >= transfer->deadline) {
                finish(*transfer);  // the requestor stopped taking pieces
            }
        }
        std::erase_if(transfers_, [](const auto& transfer) { return transfer->done; });
        for (const auto& transfer : transfers_) {
            if (!transfer->started) continue;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(transfer->deadline - now).count() + 1;
            const int leftMs = static_cast<int>(std::clamp<std::int64_t>(left, 1, kPieceTimeoutMs + 1));
            timeoutMs = timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
        }
        xcb_flush(connection_);
        if (xcb_connection_has_error(connection_)) {
            transfers_.clear();  // the server is gone: nothing to answer
            timeoutMs = -1;
        }
        // Events read while flushing or waiting for a reply are already queued.
        if (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
            handleEvent(*event);
            std::free(event);
            continue;
        }
        ::poll(watched, 2, timeoutMs);
        if (watched[1].revents & POLLIN) wakeup_->clear();
    }
}

void X11SelectionTransfers::startSending(Transfer& transfer) {
    transfer.started = true;
    // Their maker handed them over under what `keep` holds (ThreadHandoffs.h).
    takeOver(transfer.keep.get());
    transfer.bytes = transfer.pending.result();
    transfer.pending = QFuture<QByteArray>();
    const SelectionRequest& request = transfer.request;
    if (transfer.bytes.isEmpty()) {
        // The making failed (out of memory): the requestor gets nothing.
        notify(transfer, XCB_NONE);
        finish(transfer);
        return;
    }
    if (static_cast<std::size_t>(transfer.bytes.size()) <= pieceBytes_) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target, 8,
                            static_cast<std::uint32_t>(transfer.bytes.size()), transfer.bytes.constData());
        notify(transfer, request.property);
        finish(transfer);
        return;
    }
    // Incremental: announce the size, then a piece each time the requestor
    // has deleted the property, then an empty piece to end.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &events);
    const auto size = static_cast<std::uint32_t>(
        std::min<qsizetype>(transfer.bytes.size(), std::numeric_limits<std::uint32_t>::max()));
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr_, 32, 1, &size);
    notify(transfer, request.property);
    transfer.incremental = true;
    transfer.deadline = Clock::now() + std::chrono::milliseconds(kPieceTimeoutMs);
}

void X11SelectionTransfers::sendNextPiece(Transfer& transfer) {
    const SelectionRequest& request = transfer.request;
    const auto piece = static_cast<std::uint32_t>(
        std::min<qsizetype>(static_cast<qsizetype>(pieceBytes_), transfer.bytes.size() - transfer.sent));
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target, 8,
                        piece, transfer.bytes.constData() + transfer.sent);
    transfer.sent += piece;
    if (piece == 0) {
        finish(transfer);  // that was the empty piece that ends it
        return;
    }
    transfer.deadline = Clock::now() + std::chrono::milliseconds(kPieceTimeoutMs);
}

void X11SelectionTransfers::notify(const Transfer& transfer, xcb_atom_t property) {
    xcb_selection_notify_event_t event{};
    event.response_type = XCB_SELECTION_NOTIFY;
    event.time = transfer.request.time;
    event.requestor = transfer.request.requestor;
    event.selection = transfer.request.selection;
    event.target = transfer.request.target;
    event.property = property;
    // The server takes every sent event as 32 bytes, more than the struct.
    char wire[32] = {};
    static_assert(sizeof event <= sizeof wire);
    std::memcpy(wire, &event, sizeof event);
    xcb_send_event(connection_, 0, transfer.request.requestor, XCB_EVENT_MASK_NO_EVENT, wire);
}

void X11SelectionTransfers::handleEvent(const xcb_generic_event_t& event) {
    const std::uint8_t type = event.response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto& notice = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notice.state != XCB_PROPERTY_DELETE) return;  // our own writes
        for (auto& transfer : transfers_) {
            if (transfer->incremental && !transfer->done && transfer->request.requestor == notice.window &&
                transfer->request.property == notice.atom) {
                sendNextPiece(*transfer);
                return;
            }
        }
    } else if (type == 0) {
        // An error: a requestor's window went away while we wrote to it.
        const auto& error = reinterpret_cast<const xcb_generic_error_t&>(event);
        if (error.error_code != XCB_WINDOW) return;
        for (auto& transfer : transfers_) {
            if (transfer->request.requestor == error.resource_id) transfer->done = true;
        }
    }
}

void X11SelectionTransfers::finish(Transfer& transfer) {
    transfer.done = true;
    transfer.bytes = QByteArray();
    transfer.keep.reset();
    if (!transfer.incremental) return;
    const bool windowStillWatched = std::any_of(transfers_.begin(), transfers_.end(), [&](const auto& other) {
        return !other->done && other->incremental && other->request.requestor == transfer.request.requestor;
    });
    if (windowStillWatched) return;
    const std::uint32_t noEvents = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(connection_, transfer.request.requestor, XCB_CW_EVENT_MASK, &noEvents);
}
