#pragma once
// Decoding of a sequential Huffman-coded scan, MCU by MCU, from the start of
// any MCU whose place in the file and DC predictions are known: the entropy
// decoding that libjpeg does, made to start anywhere so that the scan can be
// decoded in pieces on several threads (JpegScanMap.h).
//
// On clean data (every code valid, every bit read before the marker that
// ends the data, restart markers where and as numbered as they must be) the
// coefficients are bit for bit libjpeg's: the same tables, the same
// sign extension, DC predictions kept modulo 2^32 and stored in 16 bits, and
// the library's treatment of runs past the last coefficient. What libjpeg
// only warns about (a bad code, data cut short, a restart marker out of
// place) makes a decoder unclean instead; the reader then leaves the file to
// libjpeg's own decoding.
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <memory>
#include <span>
#include <vector>

#include <jpeglib.h>

// Where an MCU starts and what the decoder knows there.
struct JpegMcuState {
    std::uint64_t position = 0;  // in bits from the file's start: byte × 8 + bits of it already read
    std::uint16_t dc[MAX_COMPS_IN_SCAN] = {};  // each scan component's DC prediction, modulo 2^16
    friend bool operator==(const JpegMcuState&, const JpegMcuState&) = default;
};

// A Huffman table made for decoding: a code and the bits of its value, when
// they take at most kFastBits bits together, in one look-up; other codes of
// up to kFastBits bits in another, longer ones by length as libjpeg finds
// them.
struct JpegHuffmanTable {
    static constexpr int kFastBits = 10;
    // value << 16 | symbol << 5 | bits of code and value; 0 when they take more
    std::int32_t fastValue[1 << kFastBits] = {};
    std::uint16_t fast[1 << kFastBits] = {};  // length << 8 | symbol; 0 for longer codes
    std::int32_t maxCode[18] = {};  // the largest code of each length, -1 when none
    std::int32_t valueOffset[18] = {};
    std::uint8_t values[256] = {};
};

// What the decoders of one scan share.
struct JpegHuffmanScan {
    std::span<const std::uint8_t> file;
    std::size_t dataStart = 0;  // the first byte after the scan header
    JpegHuffmanTable tables[2 * NUM_HUFF_TBLS];
    const JpegHuffmanTable* dcTable[D_MAX_BLOCKS_IN_MCU] = {};
    const JpegHuffmanTable* acTable[D_MAX_BLOCKS_IN_MCU] = {};
    int component[D_MAX_BLOCKS_IN_MCU] = {};  // the scan component of each block of an MCU
    int blocksInMcu = 0;
    unsigned restartInterval = 0;  // MCUs between restart markers; 0: none
    std::uint64_t mcus = 0;  // in the scan
};

// The scan of the file whose decoder has started (jpeg_start_decompress), or
// null when it is not a single sequential Huffman-coded scan of all
// components, which is what these decoders read. Nothing of the entropy-coded
// data has been read then: it starts at the decoder's next input byte.
std::unique_ptr<JpegHuffmanScan> jpegHuffmanScan(const jpeg_decompress_struct& started,
                                                 std::span<const std::uint8_t> file);

class JpegHuffmanDecoder {
public:
    // A decoder at the start of an MCU: `state` says where it is and its DC
    // predictions; `intoInterval` how many MCUs since the last restart
    // marker (or the scan's start), and `nextRestart` the number (0 … 7) of
    // the next restart marker. The start of the scan: {dataStart × 8}, 0, 0.
    JpegHuffmanDecoder(const JpegHuffmanScan& scan, const JpegMcuState& state, unsigned intoInterval = 0,
                       unsigned nextRestart = 0);

    // Decodes the next MCU into its blocks, which must be all zero, or skips
    // it (null). Returns whether this MCU's data was clean; once one was not,
    // the coefficients mean nothing until the decoder finds its way back into
    // the data (which a decoder started at a guess does, JpegScanMap.h).
    bool decode(JBLOCKROW* blocks);
    // Every MCU so far was clean.
    bool clean() const { return clean_; }
    // Whether it has read past the data: zeros given after the end.
    bool pastTheData() const { return padding_ > static_cast<std::uint64_t>(bits_); }
    // Where the next MCU starts. A restart marker due before it is read
    // first, so an MCU after a marker starts after the marker.
    JpegMcuState state();
    // The first byte after the data read so far (rounded up to whole bytes):
    // where libjpeg looks for the marker that ends the scan.
    std::size_t dataEnd();

private:
    void refill();
    void refillSlowly();
    int decodeSymbol(const JpegHuffmanTable& table);
    // A symbol and its value's bits; returns the value (0 for none).
    int decodeValue(const JpegHuffmanTable& table, int& symbol);
    void readRestartMarker();
    // Data bits read since origin_, and the file byte that holds data byte i.
    std::uint64_t bitsRead() const { return loaded_ * 8 + padding_ - static_cast<std::uint64_t>(bits_); }
    std::size_t fileByteOf(std::uint64_t dataByte);
    void forgetStuffedLongAgo();

    const JpegHuffmanScan& scan_;
    const std::uint8_t* data_;
    std::size_t end_;
    std::size_t origin_;  // the file byte where data byte 0 lies
    std::size_t next_;  // the next file byte to load
    std::uint64_t buffer_ = 0;  // bits not yet read, from the top
    int bits_ = 0;
    std::uint64_t loaded_ = 0;  // data bytes loaded since origin_
    std::uint64_t padding_ = 0;  // zero bits given past a marker
    bool atMarker_ = false;
    // The data bytes, since origin_, that came from a stuffed 0xFF 0x00
    // pair: the recent ones in order (fileByteOf walks them), a count of the
    // others (positions asked for lie within the last eight bytes loaded).
    std::vector<std::uint64_t> stuffed_;
    std::size_t stuffedBefore_ = 0;
    std::uint64_t stuffedLongAgo_ = 0;
    std::uint32_t dc_[MAX_COMPS_IN_SCAN] = {};
    unsigned intoInterval_;
    unsigned nextRestart_;
    bool restartDue_ = false;
    bool clean_ = true;
    bool mcuClean_ = true;
};
