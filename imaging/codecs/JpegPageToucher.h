#pragma once
// Touches a picture's fresh storage ahead of a decoder that writes it from
// the top on one thread, from a helper of the global thread pool, so that
// the kernel's zeroing of fresh pages is not on the decoding thread. The
// decoder claims each stretch before it writes there; the helper only
// writes into stretches it claimed itself (a zero on each page, where the
// decoder writes every byte later), and a claim waits for a stretch the
// helper is still touching.
#include <cstddef>
#include <cstdint>
#include <memory>

class JpegPageToucher {
public:
    JpegPageToucher(std::uint8_t* bytes, std::size_t size);
    // Stops the helper; waits for the stretch in its hands.
    ~JpegPageToucher();
    JpegPageToucher(const JpegPageToucher&) = delete;
    JpegPageToucher& operator=(const JpegPageToucher&) = delete;

    // The decoder is about to write bytes up to `end` (from the start).
    void claim(std::size_t end);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};
