#include "clipboard/x11/X11SelectionTransfers.h"

#include "clipboard/PollWakeup.h"
#include "imaging/MemoryBudget.h"
#include "imaging/ThreadHandoffs.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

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

// Bytes made whole by other work: a piece is a part of them.
class MadeBytes : public SelectionBytes {
public:
    MadeBytes(const QFuture<QByteArray>& made, std::shared_ptr<const void> keep)
        : made_(made), keep_(std::move(keep)) {}
    bool ready() const override { return made_.isFinished(); }
    std::uint64_t size() override {
        if (!taken_) {
            // Their maker handed them over under what `keep` holds (ThreadHandoffs.h).
            takeOver(keep_.get());
            bytes_ = made_.result();
            made_ = QFuture<QByteArray>();
            taken_ = true;
        }
        return static_cast<std::uint64_t>(bytes_.size());
    }
    std::span<const std::uint8_t> piece(std::uint64_t offset, std::size_t most) override {
        const std::uint64_t size = static_cast<std::uint64_t>(bytes_.size());
        if (offset >= size) return {};
        return {reinterpret_cast<const std::uint8_t*>(bytes_.constData()) + offset,
                static_cast<std::size_t>(std::min<std::uint64_t>(most, size - offset))};
    }

private:
    QFuture<QByteArray> made_;
    std::shared_ptr<const void> keep_;
    QByteArray bytes_;
    bool taken_ = false;
};

// Bytes copied a piece at a time into a buffer of the transfer's own, as
// large as the largest piece and checked against the memory first.
class StreamedBytes : public SelectionBytes {
public:
    StreamedBytes(std::uint64_t size, CopyPiece copy) : size_(size), copy_(std::move(copy)) {}
    bool ready() const override { return true; }
    std::uint64_t size() override { return size_; }
    std::span<const std::uint8_t> piece(std::uint64_t offset, std::size_t most) override {
        if (offset >= size_) return {};
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(most, size_ - offset));
        if (buffer_.size() < length) {
            buffer_ = std::vector<std::uint8_t>();
            held_ = MemoryCharge(length);
            buffer_.resize(length);
        }
        const std::span<std::uint8_t> into(buffer_.data(), length);
        copy_(offset, into);
        return into;
    }

private:
    std::uint64_t size_;
    CopyPiece copy_;
    MemoryCharge held_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<SelectionBytes> SelectionBytes::made(const QFuture<QByteArray>& made,
                                                     std::shared_ptr<const void> keep) {
    return std::make_unique<MadeBytes>(made, std::move(keep));
}

std::unique_ptr<SelectionBytes> SelectionBytes::streamed(std::uint64_t size, CopyPiece copy) {
    return std::make_unique<StreamedBytes>(size, std::move(copy));
}

struct X11SelectionTransfers::Transfer {
    SelectionRequest request;
    std::unique_ptr<SelectionBytes> bytes;  // until the transfer has ended
    std::uint64_t size = 0;
    std::uint64_t sent = 0;
    bool started = false;
    bool incremental = false;  // sent in pieces, each once the requestor took the last
    bool done = false;
    Clock::time_point deadline;
};

// Wakes the thread from its poll when a request comes in or it must stop.
class X11SelectionTransfers::Wakeup : public PollWakeup {
public:
    using PollWakeup::PollWakeup;
};

std::unique_ptr<X11SelectionTransfers> X11SelectionTransfers::start(std::unique_ptr<X11Connection> connection) {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return nullptr;
    return std::unique_ptr<X11SelectionTransfers>(
        new X11SelectionTransfers(std::move(connection), std::make_unique<Wakeup>(fd)));
}

X11SelectionTransfers::X11SelectionTransfers(std::unique_ptr<X11Connection> connection, std::unique_ptr<Wakeup> wakeup)
    : connection_(std::move(connection)), xcb_(connection_->get()), wakeup_(std::move(wakeup)) {
    incr_ = connection_->atom("INCR");
    // In units of four bytes; with BIG-REQUESTS, which this call turns on,
    // typically 16 MiB.
    const std::size_t largestRequest = std::size_t{xcb_get_maximum_request_length(xcb_)} * 4;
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
}

void X11SelectionTransfers::send(const SelectionRequest& request, std::unique_ptr<SelectionBytes> bytes) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = request;
    // An obsolete requestor names no property: the target's name serves.
    if (transfer->request.property == XCB_NONE) transfer->request.property = request.target;
    transfer->bytes = std::move(bytes);
    {
        const std::lock_guard lock(mutex_);
        incoming_.push_back(std::move(transfer));
    }
    wakeup_->wake();
}

void X11SelectionTransfers::run() {
    pollfd watched[2] = {{xcb_get_file_descriptor(xcb_), POLLIN, 0}, {wakeup_->fd(), POLLIN, 0}};
    while (!stopping_) {
        {
            const std::lock_guard lock(mutex_);
            for (auto& transfer : incoming_) transfers_.push_back(std::move(transfer));
            incoming_.clear();
        }
        while (const Reply<xcb_generic_event_t> event{xcb_poll_for_event(xcb_)}) handleEvent(*event);
        const Clock::time_point now = Clock::now();
        int timeoutMs = -1;
        for (auto& transfer : transfers_) {
            if (!transfer->started) {
                if (transfer->bytes->ready())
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
        xcb_flush(xcb_);
        if (xcb_connection_has_error(xcb_)) {
            // The server is gone: nothing to answer, nothing more to read;
            // only the wake-up to stop comes.
            broken_ = true;
            transfers_.clear();
            timeoutMs = -1;
            watched[0].fd = -1;
        }
        // Events read while flushing or waiting for a reply are already queued.
        if (const Reply<xcb_generic_event_t> event{xcb_poll_for_queued_event(xcb_)}) {
            handleEvent(*event);
            continue;
        }
        ::poll(watched, 2, timeoutMs);
        if (watched[1].revents & POLLIN) wakeup_->clear();
    }
}

void X11SelectionTransfers::startSending(Transfer& transfer) {
    transfer.started = true;
    transfer.size = transfer.bytes->size();
    const SelectionRequest& request = transfer.request;
    if (transfer.size == 0) {
        // The making failed (out of memory): the requestor gets nothing.
        notify(transfer, XCB_NONE);
        finish(transfer);
        return;
    }
    if (transfer.size <= pieceBytes_) {
        std::span<const std::uint8_t> bytes;
        try {
            bytes = transfer.bytes->piece(0, pieceBytes_);
        } catch (const std::exception&) {
            notify(transfer, XCB_NONE);  // no room for the piece
            finish(transfer);
            return;
        }
        xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target, 8,
                            static_cast<std::uint32_t>(bytes.size()), bytes.data());
        notify(transfer, request.property);
        finish(transfer);
        return;
    }
    // Incremental: announce the size, then a piece each time the requestor
    // has deleted the property, then an empty piece to end.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(xcb_, request.requestor, XCB_CW_EVENT_MASK, &events);
    const auto size =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(transfer.size, std::numeric_limits<std::uint32_t>::max()));
    xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr_, 32, 1, &size);
    notify(transfer, request.property);
    transfer.incremental = true;
    transfer.deadline = Clock::now() + std::chrono::milliseconds(kPieceTimeoutMs);
}

void X11SelectionTransfers::sendNextPiece(Transfer& transfer) {
    const SelectionRequest& request = transfer.request;
    std::span<const std::uint8_t> piece;
    try {
        piece = transfer.bytes->piece(transfer.sent, pieceBytes_);
    } catch (const std::exception&) {
        finish(transfer);  // no room for the piece: the requestor times out
        return;
    }
    xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target, 8,
                        static_cast<std::uint32_t>(piece.size()), piece.data());
    transfer.sent += piece.size();
    if (piece.empty()) {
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
    xcb_send_event(xcb_, 0, transfer.request.requestor, XCB_EVENT_MASK_NO_EVENT, wire);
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
    transfer.bytes.reset();
    if (!transfer.incremental) return;
    const bool windowStillWatched = std::any_of(transfers_.begin(), transfers_.end(), [&](const auto& other) {
        return !other->done && other->incremental && other->request.requestor == transfer.request.requestor;
    });
    if (windowStillWatched) return;
    const std::uint32_t noEvents = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(xcb_, transfer.request.requestor, XCB_CW_EVENT_MASK, &noEvents);
}
