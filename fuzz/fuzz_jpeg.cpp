// libFuzzer target for the JPEG reader, in both output modes (24-bit and
// 8-bit screens): every input must decode or fail with the program's own
// Error, never crash, leak or read out of bounds.
#include "imaging/Error.h"
#include "imaging/MemoryBudgetForTests.h"
#include "imaging/codecs/JpegCodec.h"

#include <cstdint>

namespace {

// The memory check refuses what a hostile header asks for beyond this, as an
// address-space limit would (which AddressSanitizer does not allow): pictures
// and coefficient buffers claiming more are refused cleanly instead of
// tripping the fuzzer's memory limit. Smaller than the BMP target's bound:
// decoding a JPEG picture costs far more a pixel, and a picture of a few
// million pixels would already take seconds here in both output modes.
constexpr std::uint64_t kLargestBlock = std::uint64_t{8} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool guarded = (setLargestCheckedBlock(kLargestBlock), true);
    (void)guarded;
    for (int screenBits : {24, 8}) {
        try {
            const Bitmap picture = readJpeg({data, size}, screenBits);
            volatile int sink = picture.empty() ? 0 : picture.constScanLine(picture.height() - 1)[0];
            (void)sink;
        } catch (const Error&) {
        }
        if (size == 0 || size % 2) break;  // the 8-bit path on every other input only, for speed
    }
    return 0;
}
