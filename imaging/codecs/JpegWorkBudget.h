#pragma once
// Bounds on what a JPEG file may make the decoder do, worked out from the
// headers before the work starts: the blocks that the scans of a progressive
// (or multi-scan) file visit, and the memory that libjpeg will ask for.
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

// libjpeg's working memory for decoding the file at its output size, in
// bytes: the whole-picture coefficient buffers of a multi-scan file and the
// row buffers of every file. Needs jpeg_calc_output_dimensions first;
// multipleScans is what jpeg_has_multiple_scans says.
std::uint64_t libraryMemoryEstimate(const jpeg_decompress_struct& cinfo, bool multipleScans);

// Counts the block visits of the scans as their headers arrive.
class ScanWorkBudget {
public:
    explicit ScanWorkBudget(std::uint64_t fileBytes = 0) : fileBytes_(fileBytes) {}

    // Adds the current scan when it is new; false once the scans together
    // would visit more blocks than the limit allows.
    bool admit(const jpeg_decompress_struct& cinfo);
    int scans() const { return lastScan_; }

private:
    std::uint64_t fileBytes_;
    int lastScan_ = 0;
    std::uint64_t visits_ = 0;
    std::uint64_t limit_ = 0;
};
