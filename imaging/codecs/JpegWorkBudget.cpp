#include "imaging/codecs/JpegWorkBudget.h"

#include <algorithm>

namespace {

// Each scan of a progressive file walks every block of its components, even
// when it carries no data for them, so the decoding time is the sum of the
// scans' blocks, not the size of the file: a few kilobytes of empty scans can
// make a large picture take minutes. Real encoders visit each block a handful
// of times (libjpeg's standard progressive script: 5 visits of a luminance
// block and 4 of a chrominance block; optimising encoders choose among
// scripts of that kind), so 16 visits a block leave ample room. The fixed
// allowance, half a second of decoding or so, lets small pictures keep scripts
// that split every coefficient and every bit into scans of their own (2000
// and more scans). Scans that carry data pay for themselves: each byte of the
// file buys 256 more visits (about 4 µs of decoding), so a large photo with
// such a finely split script opens too, while empty scans, a few bytes each,
// buy next to nothing. The work then grows with the picture plus the file,
// never with their product.
constexpr std::uint64_t kVisitsPerBlock = 16;
constexpr std::uint64_t kVisitsPerFileByte = 256;
constexpr std::uint64_t kFreeVisits = std::uint64_t{1} << 25;

std::uint64_t roundUp(std::uint64_t value, std::uint64_t step) {
    return step > 0 ? (value + step - 1) / step * step : value;
}

// Coefficient blocks of the whole picture, over all components.
std::uint64_t pictureBlocks(const jpeg_decompress_struct& cinfo) {
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        blocks += std::uint64_t{comp.width_in_blocks} * comp.height_in_blocks;
    }
    return blocks;
}

// Blocks that the scan whose header has just been read visits.
std::uint64_t blocksInScan(const jpeg_decompress_struct& cinfo) {
    // Set up by libjpeg for each scan: the MCU grid and the blocks in one MCU
    // (a single block in a scan of one component).
    return std::uint64_t{cinfo.MCUs_per_row} * cinfo.MCU_rows_in_scan *
        static_cast<std::uint64_t>(std::max(cinfo.blocks_in_MCU, 0));
}

// The block visits that all scans of a file of fileBytes together may take.
std::uint64_t scanWorkLimit(std::uint64_t pictureBlocks, std::uint64_t fileBytes) {
    return kVisitsPerBlock * pictureBlocks + kVisitsPerFileByte * fileBytes + kFreeVisits;
}

}  // namespace

std::uint64_t libraryMemoryEstimate(const jpeg_decompress_struct& cinfo, bool multipleScans) {
    constexpr std::uint64_t kBlockBytes = DCTSIZE2 * sizeof(JCOEF);
    // Quantiser tables, Huffman tables and the other fixed structures.
    constexpr std::uint64_t kFixedBytes = std::uint64_t{1} << 20;
    std::uint64_t bytes = kFixedBytes;
    const bool wholePicture = multipleScans || cinfo.buffered_image;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const std::uint64_t columns = roundUp(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor));
        const std::uint64_t rows = roundUp(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor));
        // A multi-scan file keeps every coefficient; a single scan one MCU row.
        bytes += columns * (wholePicture ? rows : static_cast<std::uint64_t>(comp.v_samp_factor)) * kBlockBytes;
    }
    // Sample rows for the inverse transform, upsampling, colour conversion
    // and dithering: a few MCU rows of the output width, 4 bytes a sample at most.
    const std::uint64_t mcuRows = static_cast<std::uint64_t>(std::max(cinfo.max_v_samp_factor, 1)) * DCTSIZE;
    bytes += std::uint64_t{cinfo.output_width} * static_cast<std::uint64_t>(std::max(cinfo.num_components, 1)) *
        mcuRows * 4 * 4;
    return bytes;
}

bool ScanWorkBudget::admit(const jpeg_decompress_struct& cinfo) {
    if (cinfo.input_scan_number == lastScan_) return true;
    if (lastScan_ == 0) limit_ = scanWorkLimit(pictureBlocks(cinfo), fileBytes_);
    lastScan_ = cinfo.input_scan_number;
    visits_ += blocksInScan(cinfo);
    return visits_ <= limit_;
}
