// libFuzzer target for the PNG reader: every input must decode or fail with
// the program's own Error, never crash, leak, read out of bounds or hang.
// Each input is read as it is, then once more with every chunk's CRC made
// right: mutations would otherwise nearly always stop at the first CRC check
// and never reach the headers, palettes, filters and zlib streams behind it.
#include "imaging/Error.h"
#include "imaging/MemoryBudgetForTests.h"
#include "imaging/codecs/PngCodec.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

// The memory check refuses what a hostile header asks for beyond this, as an
// address-space limit would (which AddressSanitizer does not allow): pictures
// claiming more pixels are refused cleanly instead of tripping the fuzzer's
// memory limit.
constexpr std::uint64_t kLargestBlock = std::uint64_t{32} << 20;

void read(const std::uint8_t* data, std::size_t size) {
    try {
        const Bitmap picture = readPng({data, size});
        volatile int sink = picture.empty() ? 0 : picture.constScanLine(picture.height() - 1)[0];
        (void)sink;
    } catch (const Error&) {
    }
}

// The input with the CRC of every whole chunk after the signature set to
// what its type and data give; false when that changes nothing.
bool withCrcsMadeRight(std::vector<std::uint8_t>& file) {
    bool changed = false;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
            std::size_t{file[at + 2]} << 8 | file[at + 3];
        if (length > file.size() - at - 12) break;
        const uLong crc = crc32(0, file.data() + at + 4, static_cast<uInt>(length + 4));
        std::uint8_t* stored = file.data() + at + 8 + length;
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
            changed = changed || stored[i] != byte;
            stored[i] = byte;
        }
        at += 12 + length;
    }
    return changed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool guarded = (setLargestCheckedBlock(kLargestBlock), true);
    (void)guarded;
    read(data, size);
    std::vector<std::uint8_t> fixed(data, data + size);
    if (withCrcsMadeRight(fixed)) {
        // Exactly its size on the heap, so that a read past the end shows.
        read(fixed.data(), fixed.size());
    }
    return 0;
}
