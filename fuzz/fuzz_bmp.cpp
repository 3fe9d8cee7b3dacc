// libFuzzer target for the BMP reader: every input must decode or fail with
// the program's own Error, never crash, read out of bounds or hang.
#include "imaging/Error.h"
#include "imaging/codecs/BmpCodec.h"

#include <cstdint>
#include <cstdlib>

namespace {

std::int64_t Field(const std::uint8_t* p, int bytes, bool isSigned) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[i]} << (8 * i);
    if (isSigned && bytes == 4) return static_cast<std::int32_t>(v);
    return v;
}

// Pictures that only a huge allocation can hold are legal input but would
// trip the fuzzer's memory limit; they are tested apart.
bool TooLarge(const std::uint8_t* data, std::size_t size) {
    if (size < 26) return false;
    const bool core = Field(data + 14, 4, false) == 12;
    const std::int64_t w = core ? Field(data + 18, 2, false) : Field(data + 18, 4, true);
    const std::int64_t h = core ? Field(data + 20, 2, false) : Field(data + 22, 4, true);
    return std::llabs(w) * std::llabs(h) > (std::int64_t{1} << 18);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (TooLarge(data, size)) return 0;
    try {
        const Bitmap picture = ReadBmp({data, size});
        volatile int sink = picture.Empty() ? 0 : picture.ScanLine(picture.Height() - 1)[0];
        (void)sink;
    } catch (const Error&) {
    }
    return 0;
}
