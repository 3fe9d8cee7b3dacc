#include "imaging/codecs/JpegHuffman.h"

#include <algorithm>
#include <cstring>

namespace {

// Where the k-th coefficient of zigzag order goes; past the last one, where
// libjpeg puts a run that overshoots (its own table ends in sixteen 63s).
constexpr int kNaturalOrder[DCTSIZE2 + 16] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63,
};

// libjpeg's HUFF_EXTEND, without a branch: the sign of a coefficient is as
// good as random.
inline int extend(unsigned bits, int size) {
    const int x = static_cast<int>(bits);
    return x + (((x - (1 << (size - 1))) >> 31) & (static_cast<int>(~0u << size) + 1));
}

// The table's codes as libjpeg assigns them (jpeg_make_d_derived_tbl); the
// library has checked the table when its decoder started.
void makeTable(const JHUFF_TBL& source, JpegHuffmanTable& t) {
    std::memcpy(t.values, source.huffval, sizeof t.values);
    int lengths[257];
    unsigned codes[257];
    int p = 0;
    for (int l = 1; l <= 16; ++l)
        for (int i = 0; i < source.bits[l] && p < 256; ++i) lengths[p++] = l;
    lengths[p] = 0;
    unsigned code = 0;
    int length = lengths[0];
    for (p = 0; lengths[p];) {
        while (lengths[p] == length) codes[p++] = code++;
        code <<= 1;
        ++length;
    }
    p = 0;
    for (int l = 1; l <= 16; ++l) {
        if (source.bits[l]) {
            t.valueOffset[l] = p - static_cast<std::int32_t>(codes[p]);
            p += source.bits[l];
            t.maxCode[l] = static_cast<std::int32_t>(codes[p - 1]);
        } else {
            t.maxCode[l] = -1;
        }
    }
    constexpr int kFast = JpegHuffmanTable::kFastBits;
    p = 0;
    for (int l = 1; l <= kFast; ++l)
        for (int i = 0; i < source.bits[l]; ++i, ++p) {
            const int symbol = source.huffval[p];
            const int size = symbol & 15;  // of the value (DC symbols are sizes)
            const unsigned first = codes[p] << (kFast - l);
            for (unsigned c = 0; c < 1u << (kFast - l); ++c) {
                t.fast[first + c] = static_cast<std::uint16_t>(l << 8 | symbol);
                if (l + size <= kFast) {
                    // The value's bits follow the code's in the look-up.
                    const unsigned bits = size ? (c >> (kFast - l - size)) & ((1u << size) - 1) : 0;
                    const int value = size ? extend(bits, size) : 0;
                    t.fastValue[first + c] =
                        static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 16) | symbol << 5 | (l + size);
                }
            }
        }
}

// Whether any of the eight bytes of x is 0xFF.
inline bool hasFF(std::uint64_t x) {
    const std::uint64_t inverse = ~x;
    return ((inverse - 0x0101010101010101ULL) & ~inverse & 0x8080808080808080ULL) != 0;
}

}  // namespace

std::unique_ptr<JpegHuffmanScan> jpegHuffmanScan(const jpeg_decompress_struct& started,
                                                 std::span<const std::uint8_t> file) {
    const jpeg_decompress_struct& c = started;
    if (c.arith_code || c.progressive_mode || c.comps_in_scan != c.num_components || c.comps_in_scan < 1 ||
        c.comps_in_scan > MAX_COMPS_IN_SCAN || c.blocks_in_MCU > D_MAX_BLOCKS_IN_MCU || !c.src || c.Ss != 0 ||
        c.Se != DCTSIZE2 - 1 || c.Ah != 0 || c.Al != 0)
        return nullptr;
    const auto* data = c.src->next_input_byte;
    if (data < file.data() || data > file.data() + file.size()) return nullptr;
    auto scan = std::make_unique<JpegHuffmanScan>();
    scan->file = file;
    scan->dataStart = static_cast<std::size_t>(data - file.data());
    for (int i = 0; i < c.comps_in_scan; ++i) {
        const jpeg_component_info& comp = *c.cur_comp_info[i];
        const JHUFF_TBL* dc = c.dc_huff_tbl_ptrs[comp.dc_tbl_no];
        const JHUFF_TBL* ac = c.ac_huff_tbl_ptrs[comp.ac_tbl_no];
        if (!dc || !ac) return nullptr;
        makeTable(*dc, scan->tables[comp.dc_tbl_no]);
        makeTable(*ac, scan->tables[NUM_HUFF_TBLS + comp.ac_tbl_no]);
    }
    scan->blocksInMcu = c.blocks_in_MCU;
    for (int b = 0; b < c.blocks_in_MCU; ++b) {
        const int ci = c.MCU_membership[b];
        scan->component[b] = ci;
        scan->dcTable[b] = &scan->tables[c.cur_comp_info[ci]->dc_tbl_no];
        scan->acTable[b] = &scan->tables[NUM_HUFF_TBLS + c.cur_comp_info[ci]->ac_tbl_no];
    }
    scan->restartInterval = c.restart_interval;
    scan->mcus = std::uint64_t{c.MCUs_per_row} * c.MCU_rows_in_scan;
    return scan;
}

JpegHuffmanDecoder::JpegHuffmanDecoder(const JpegHuffmanScan& scan, const JpegMcuState& state, unsigned intoInterval,
                                       unsigned nextRestart)
    : scan_(scan), data_(scan.file.data()), end_(scan.file.size()),
      // A state past the data (a guess that read on into the zeros after
      // it) starts at its end.
      origin_(static_cast<std::size_t>(std::min<std::uint64_t>(state.position / 8, scan.file.size()))), next_(origin_),
      intoInterval_(intoInterval), nextRestart_(nextRestart) {
    for (int c = 0; c < MAX_COMPS_IN_SCAN; ++c) dc_[c] = state.dc[c];
    const int skip = static_cast<int>(state.position % 8);
    if (skip) {
        refill();
        buffer_ <<= skip;
        bits_ -= skip;
    }
}

void JpegHuffmanDecoder::refillSlowly() {
    while (bits_ <= 56) {
        if (atMarker_) {
            // Zeros past the data, as libjpeg gives; reading them is unclean.
            padding_ += static_cast<std::uint64_t>(64 - bits_);
            bits_ = 64;
            return;
        }
        if (next_ >= end_) {
            atMarker_ = true;
            continue;
        }
        const std::uint8_t byte = data_[next_];
        if (byte == 0xFF) {
            if (next_ + 1 >= end_ || data_[next_ + 1] != 0) {
                atMarker_ = true;
                continue;
            }
            if (stuffed_.size() >= 64) forgetStuffedLongAgo();
            stuffed_.push_back(loaded_);
            next_ += 2;
        } else {
            ++next_;
        }
        buffer_ |= std::uint64_t{byte} << (56 - bits_);
        bits_ += 8;
        ++loaded_;
    }
}

inline void JpegHuffmanDecoder::refill() {
    if (!atMarker_ && next_ + 8 <= end_) {
        std::uint64_t x;
        std::memcpy(&x, data_ + next_, 8);
        x = __builtin_bswap64(x);
        if (!hasFF(x)) {
            // As many whole bytes as fit, none of them stuffed.
            const int bytes = (64 - bits_) >> 3;
            buffer_ |= (x >> bits_) & (~std::uint64_t{0} << (64 - bits_ - 8 * bytes));
            bits_ += 8 * bytes;
            next_ += static_cast<std::size_t>(bytes);
            loaded_ += static_cast<std::uint64_t>(bytes);
            return;
        }
    }
    refillSlowly();
}

inline int JpegHuffmanDecoder::decodeSymbol(const JpegHuffmanTable& t) {
    const unsigned entry = t.fast[buffer_ >> (64 - JpegHuffmanTable::kFastBits)];
    if (entry) {
        const int length = static_cast<int>(entry >> 8);
        buffer_ <<= length;
        bits_ -= length;
        return static_cast<int>(entry & 0xFF);
    }
    const auto top = static_cast<unsigned>(buffer_ >> 48);
    for (int length = JpegHuffmanTable::kFastBits + 1; length <= 16; ++length) {
        const auto code = static_cast<std::int32_t>(top >> (16 - length));
        if (code <= t.maxCode[length]) {
            buffer_ <<= length;
            bits_ -= length;
            return t.values[(code + t.valueOffset[length]) & 0xFF];
        }
    }
    mcuClean_ = false;  // no such code: libjpeg warns and reads a zero
    buffer_ <<= 16;
    bits_ -= 16;
    return 0;
}

inline int JpegHuffmanDecoder::decodeValue(const JpegHuffmanTable& t, int& symbol) {
    const std::int32_t entry = t.fastValue[buffer_ >> (64 - JpegHuffmanTable::kFastBits)];
    if (entry & 31) {
        buffer_ <<= entry & 31;
        bits_ -= entry & 31;
        symbol = (entry >> 5) & 0xFF;
        return entry >> 16;
    }
    symbol = decodeSymbol(t);
    const int size = symbol & 15;
    if (!size) return 0;
    const auto bits = static_cast<unsigned>(buffer_ >> (64 - size));
    buffer_ <<= size;
    bits_ -= size;
    return extend(bits, size);
}

bool JpegHuffmanDecoder::decode(JBLOCKROW* blocks) {
    mcuClean_ = true;
    if (restartDue_) readRestartMarker();
    for (int b = 0; b < scan_.blocksInMcu; ++b) {
        JCOEF* block = blocks ? blocks[b][0] : nullptr;
        // Each symbol and its value take at most 16 + 16 bits.
        if (bits_ < 32) refill();
        int symbol = 0;
        const int difference = decodeValue(*scan_.dcTable[b], symbol);
        std::uint32_t& prediction = dc_[scan_.component[b]];
        prediction += static_cast<std::uint32_t>(difference);
        if (block) block[0] = static_cast<JCOEF>(prediction);
        const JpegHuffmanTable& acTable = *scan_.acTable[b];
        for (int k = 1; k < DCTSIZE2; ++k) {
            if (bits_ < 32) refill();
            const int value = decodeValue(acTable, symbol);
            const int run = symbol >> 4;
            if (symbol & 15) {
                k += run;
                if (block) block[kNaturalOrder[k]] = static_cast<JCOEF>(value);
            } else {
                if (run != 15) break;
                k += 15;
            }
        }
    }
    if (pastTheData()) mcuClean_ = false;
    if (scan_.restartInterval && ++intoInterval_ == scan_.restartInterval) restartDue_ = true;
    clean_ = clean_ && mcuClean_;
    return mcuClean_;
}

// What libjpeg does at a restart marker, for clean data: the rest of the
// byte is padding, the marker follows (after fill bytes), and the
// predictions start again from zero.
void JpegHuffmanDecoder::readRestartMarker() {
    restartDue_ = false;
    // Only the rest of the last byte read may lie before the marker (libjpeg
    // would skip whole bytes), and it must be there: no bits read past it.
    const std::uint64_t read = bitsRead();
    std::size_t at = next_;
    if (read > loaded_ * 8 || loaded_ * 8 - read >= 8 || at >= end_ || data_[at] != 0xFF) {
        mcuClean_ = clean_ = false;
        return;
    }
    while (at < end_ && data_[at] == 0xFF) ++at;
    if (at >= end_ || data_[at] != JPEG_RST0 + nextRestart_) {
        mcuClean_ = clean_ = false;
        return;
    }
    origin_ = next_ = at + 1;
    buffer_ = 0;
    bits_ = 0;
    loaded_ = padding_ = 0;
    atMarker_ = false;
    stuffed_.clear();
    stuffedBefore_ = 0;
    stuffedLongAgo_ = 0;
    for (std::uint32_t& p : dc_) p = 0;
    intoInterval_ = 0;
    nextRestart_ = (nextRestart_ + 1) % 8;
}

void JpegHuffmanDecoder::forgetStuffedLongAgo() {
    const auto old = static_cast<std::ptrdiff_t>(
        std::lower_bound(stuffed_.begin(), stuffed_.end(), loaded_ > 16 ? loaded_ - 16 : 0) - stuffed_.begin());
    stuffedLongAgo_ += static_cast<std::uint64_t>(old);
    stuffed_.erase(stuffed_.begin(), stuffed_.begin() + old);
    stuffedBefore_ =
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(stuffedBefore_) - old));
}

std::size_t JpegHuffmanDecoder::fileByteOf(std::uint64_t dataByte) {
    while (stuffedBefore_ < stuffed_.size() && stuffed_[stuffedBefore_] < dataByte) ++stuffedBefore_;
    return origin_ + static_cast<std::size_t>(dataByte + stuffedLongAgo_) + stuffedBefore_;
}

JpegMcuState JpegHuffmanDecoder::state() {
    if (restartDue_) {
        // Read the marker now if it is there; at the end of the scan it is not.
        const std::size_t at = dataEnd();
        std::size_t marker = at;
        while (marker < end_ && data_[marker] == 0xFF) ++marker;
        if (marker > at && marker < end_ && data_[marker] >= JPEG_RST0 && data_[marker] <= JPEG_RST0 + 7)
            readRestartMarker();
    }
    JpegMcuState s;
    const std::uint64_t read = bitsRead();
    s.position = std::uint64_t{fileByteOf(read / 8)} * 8 + read % 8;
    for (int c = 0; c < MAX_COMPS_IN_SCAN; ++c) s.dc[c] = static_cast<std::uint16_t>(dc_[c]);
    return s;
}

std::size_t JpegHuffmanDecoder::dataEnd() { return fileByteOf((bitsRead() + 7) / 8); }
