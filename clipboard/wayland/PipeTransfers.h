#pragma once
// Writes a copied picture's bytes into the pipes of the programs that read
// it, for the thread of the Wayland clipboard: never blocking, a piece at a
// time, so that any number of readers are served side by side and a reader
// that stops reading ends only its own transfer once it has taken nothing
// for the time-out. PNG (and Qt's own image type) from the bytes the workers
// make, the BMP streamed from the picture itself, every other format from
// its bytes once made.
#include "clipboard/CopiedPicture.h"

#include <poll.h>

#include <chrono>
#include <memory>
#include <vector>

class PipeTransfers {
public:
    using Clock = std::chrono::steady_clock;

    PipeTransfers();
    ~PipeTransfers();
    PipeTransfers(const PipeTransfers&) = delete;
    PipeTransfers& operator=(const PipeTransfers&) = delete;

    // Takes `fd` (the write end of the reader's pipe) and sends it the bytes
    // of `mimeType`; a type the picture is not offered in closes it at once.
    void start(std::shared_ptr<CopiedPicture> copied, const QString& mimeType, int fd);

    // Before the thread's poll: appends the pipes that wait for room, and
    // returns how long the poll may wait (milliseconds, -1 for ever).
    int prepare(std::vector<pollfd>& watched, Clock::time_point now);
    // After the poll: writes where there is room, starts the transfers whose
    // bytes were made, and ends those whose reader took nothing for too long.
    // `watched` is what prepare() appended to, from `first` on.
    void advance(const std::vector<pollfd>& watched, std::size_t first, Clock::time_point now);

    bool empty() const { return transfers_.empty(); }

    // A reader that takes no byte this long is given up on, as on X11.
    static constexpr int kStallTimeoutMs = 5000;

private:
    struct Transfer;
    static void writeSome(Transfer& transfer, Clock::time_point now);

    std::vector<std::unique_ptr<Transfer>> transfers_;
};
