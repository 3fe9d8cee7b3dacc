// libFuzzer target for the BMP reader: every input must decode or fail with
// the program's own Error, never crash, read out of bounds or hang.
#include "imaging/Error.h"
#include "imaging/MemoryBudgetForTests.h"
#include "imaging/codecs/BmpCodec.h"

#include <cstdint>

namespace {

// The memory check refuses what a hostile header asks for beyond this, as an
// address-space limit would (which AddressSanitizer does not allow): pictures
// claiming more pixels are refused cleanly instead of tripping the fuzzer's
// memory limit.
constexpr std::uint64_t kLargestBlock = std::uint64_t{32} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool guarded = (setLargestCheckedBlock(kLargestBlock), true);
    (void)guarded;
    try {
        const Bitmap picture = readBmp({data, size});
        volatile int sink = picture.empty() ? 0 : picture.constScanLine(picture.height() - 1)[0];
        (void)sink;
    } catch (const Error&) {
    }
    return 0;
}
