#include "clipboard/wayland/PipeTransfers.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/ThreadHandoffs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace {

// The most written into one pipe in one turn of the thread, so that one fast
// reader does not keep the others (and the thread's own events) waiting.
constexpr std::size_t kTurnBytes = std::size_t{4} << 20;
// One write; also the piece of the BMP that is made at a time.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// While a transfer waits for its bytes to be made, the thread looks again
// this often; the making takes tens of milliseconds or more.
constexpr int kBytesPollMs = 2;

}  // namespace

struct PipeTransfers::Transfer {
    int fd = -1;
    std::shared_ptr<CopiedPicture> copied;
    // Made bytes: being made while `waiting`, then written from `bytes`.
    QFuture<QByteArray> pending;
    std::shared_ptr<const void> keep;
    QByteArray bytes;
    bool waiting = false;
    // Streamed bytes: made a piece at a time into `piece`, of which
    // [pieceStart, pieceEnd) is still to be written.
    bool streamed = false;
    std::vector<std::uint8_t> piece;
    MemoryCharge pieceCharge;
    std::size_t pieceStart = 0;
    std::size_t pieceEnd = 0;
    std::uint64_t made = 0;

    std::uint64_t total = 0;
    std::uint64_t sent = 0;
    Clock::time_point deadline;
    std::ptrdiff_t watchedAt = -1;
    bool done = false;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (fd >= 0) ::close(fd);
    }
};

PipeTransfers::PipeTransfers() = default;
PipeTransfers::~PipeTransfers() = default;

void PipeTransfers::start(std::shared_ptr<CopiedPicture> copied, const QString& mimeType, int fd) {
    auto transfer = std::make_unique<Transfer>();
    transfer->fd = fd;
    if (!copied || !copied->formats().contains(mimeType)) return;  // closes it
    // Never block this thread on the reader; a larger pipe takes bigger
    // pieces (a pipe of the reader's may refuse: then it keeps its size).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return;
    ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kPieceBytes));
    if (CopiedPicture::isStreamedFormat(mimeType)) {
        try {
            transfer->pieceCharge = MemoryCharge(kPieceBytes);
        } catch (const Error&) {
            return;  // no room for even one piece: the reader gets nothing
        }
        transfer->piece.resize(kPieceBytes);
        transfer->streamed = true;
        transfer->total = copied->streamedSize();
    } else {
        CopiedPicture::PendingBytes bytes = copied->bytes(mimeType);
        transfer->pending = bytes.bytes;
        transfer->keep = std::move(bytes.keep);
        transfer->waiting = true;
    }
    transfer->copied = std::move(copied);
    transfer->deadline = Clock::now() + std::chrono::milliseconds(kStallTimeoutMs);
    transfers_.push_back(std::move(transfer));
}

int PipeTransfers::prepare(std::vector<pollfd>& watched, Clock::time_point now) {
    int timeoutMs = -1;
    const auto sooner = [&](int ms) { timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms); };
    for (const auto& transfer : transfers_) {
        transfer->watchedAt = -1;
        if (transfer->waiting) {
            sooner(transfer->pending.isFinished() ? 0 : kBytesPollMs);
            continue;
        }
        transfer->watchedAt = static_cast<std::ptrdiff_t>(watched.size());
        watched.push_back({transfer->fd, POLLOUT, 0});
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(transfer->deadline - now).count();
        sooner(static_cast<int>(std::clamp<std::int64_t>(left, 0, kStallTimeoutMs)));
    }
    return timeoutMs;
}

void PipeTransfers::advance(const std::vector<pollfd>& watched, std::size_t first, Clock::time_point now) {
    for (const auto& transfer : transfers_) {
        if (transfer->waiting) {
            if (!transfer->pending.isFinished()) continue;
            // Their maker handed them over under what `keep` holds (ThreadHandoffs.h).
            takeOver(transfer->keep.get());
            transfer->bytes = transfer->pending.result();
            transfer->pending = QFuture<QByteArray>();
            transfer->waiting = false;
            transfer->total = static_cast<std::uint64_t>(transfer->bytes.size());
            // Empty bytes: the making failed, and the reader gets nothing.
            transfer->done = transfer->bytes.isEmpty();
            transfer->deadline = now + std::chrono::milliseconds(kStallTimeoutMs);
            if (!transfer->done) writeSome(*transfer, now);
        } else if (transfer->watchedAt >= 0 && static_cast<std::size_t>(transfer->watchedAt) >= first &&
                   static_cast<std::size_t>(transfer->watchedAt) < watched.size() &&
                   watched[static_cast<std::size_t>(transfer->watchedAt)].revents != 0) {
            writeSome(*transfer, now);
        }
        if (!transfer->done && !transfer->waiting && now >= transfer->deadline) transfer->done = true;
    }
    std::erase_if(transfers_, [](const auto& transfer) { return transfer->done; });
}

void PipeTransfers::writeSome(Transfer& transfer, Clock::time_point now) {
    std::size_t turn = 0;
    while (turn < kTurnBytes && transfer.sent < transfer.total) {
        const std::uint8_t* from = nullptr;
        std::size_t length = 0;
        if (transfer.streamed) {
            if (transfer.pieceStart == transfer.pieceEnd) {
                const auto next = static_cast<std::size_t>(
                    std::min<std::uint64_t>(transfer.piece.size(), transfer.total - transfer.made));
                transfer.copied->copyStreamed(transfer.made, std::span(transfer.piece.data(), next));
                transfer.made += next;
                transfer.pieceStart = 0;
                transfer.pieceEnd = next;
            }
            from = transfer.piece.data() + transfer.pieceStart;
            length = transfer.pieceEnd - transfer.pieceStart;
        } else {
            from = reinterpret_cast<const std::uint8_t*>(transfer.bytes.constData()) + transfer.sent;
            length = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceBytes, transfer.total - transfer.sent));
        }
        const ssize_t written = ::write(transfer.fd, from, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            // No room: the poll says when there is. Anything else (the
            // reader went away: EPIPE) ends the transfer.
            if (errno != EAGAIN) transfer.done = true;
            return;
        }
        const auto count = static_cast<std::size_t>(written);
        if (transfer.streamed) transfer.pieceStart += count;
        transfer.sent += count;
        turn += count;
        transfer.deadline = now + std::chrono::milliseconds(kStallTimeoutMs);
    }
    if (transfer.sent >= transfer.total) transfer.done = true;  // closing the pipe ends the reader's read
}
