// The fast way of reading a PNG file (PngReading.h). It takes only files
// that libpng would read without a complaint, so that it can give exactly
// libpng's pixels: the signature, an IHDR chunk for 8-bit RGB or RGBA
// without interlacing, ancillary chunks other than tRNS (libpng skips them
// all), the IDAT chunks one after another holding one zlib stream that
// inflates to exactly the picture's filtered rows and ends with the right
// Adler-32, then ancillary chunks and IEND; every chunk's CRC right, every
// length within libpng's bounds. Anything else, wherever it shows, hands the
// file to libpng.
//
// The work is a pipeline of three threads: one reads the chunks and
// inflates the image data into a ring of slots of filtered rows; the calling
// thread unfilters each slot's rows and converts them into the picture,
// reporting each row; a third asks the system for the picture's pages ahead
// of both (where it can: Linux's MADV_POPULATE_WRITE faults them in without
// writing to them, so it may run beside the rows' writes), which otherwise
// cost a page fault on the calling thread at every new page.
#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/codecs/PngReading.h"
#include "imaging/codecs/PngRows.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace png_reading {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// libpng's bounds on a chunk's length: PNG's own, and for chunks other than
// IDAT the reader's chunk_malloc_max (PngReader.cpp).
constexpr std::uint32_t kLargestLength = 0x7FFFFFFF;
constexpr std::uint32_t kLargestAncillary = 8000000;
// Image data handed to the inflater at a time: small enough to stay in the
// cache between its CRC and its inflation.
constexpr std::size_t kInputStep = 128 * 1024;
// Calls of the inflater in a row that take no input and give no output
// before the stream counts as stuck (the file then goes to libpng): a bound
// on the loop whatever the data.
constexpr int kIdleCalls = 4;
// Filtered rows a slot holds (at least one row), and slots in the ring:
// enough that the inflater and the rows rarely wait for each other.
constexpr std::size_t kSlotBytes = 256 * 1024;
constexpr std::size_t kSlots = 8;
// The pages asked for ahead at a time, and the least picture worth a thread.
constexpr std::size_t kTouchStep = std::size_t{4} << 20;
constexpr std::size_t kLeastTouched = std::size_t{8} << 20;

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool named(const std::uint8_t type[4], const char* name) { return std::memcmp(type, name, 4) == 0; }

// The file's chunks, read in order from the source: each chunk's CRC is
// worked out as its bytes pass.
class Chunks {
public:
    explicit Chunks(ByteSource& source) : source_(source) {}

    std::uint64_t offset() const { return offset_; }

    bool readExact(std::uint8_t* out, std::size_t bytes) {
        while (bytes > 0) {
            const std::span<const std::uint8_t> got = source_.take(bytes);
            if (got.empty()) return false;
            std::memcpy(out, got.data(), got.size());
            out += got.size();
            bytes -= got.size();
            offset_ += got.size();
        }
        return true;
    }

    bool signature() {
        std::uint8_t bytes[8];
        return readExact(bytes, 8) && std::memcmp(bytes, kSignature, 8) == 0;
    }

    // The next chunk's length and type; false past the file's end, or for a
    // length or a type libpng refuses.
    bool header() {
        std::uint8_t bytes[8];
        if (!readExact(bytes, 8)) return false;
        length_ = bigEndian32(bytes);
        std::memcpy(type_, bytes + 4, 4);
        left_ = length_;
        crc_ = crc32_gzip_refl(0, type_, 4);
        return length_ <= kLargestLength && std::all_of(type_, type_ + 4, isLetter);
    }

    const std::uint8_t* type() const { return type_; }
    std::uint32_t length() const { return length_; }
    bool ancillary() const { return (type_[0] & 0x20) != 0; }

    // Up to `most` of the chunk's data left, taken from the source.
    std::span<const std::uint8_t> data(std::size_t most) {
        if (left_ == 0) return {};
        const std::span<const std::uint8_t> got = source_.take(std::min<std::size_t>(most, left_));
        crc_ = crc32_gzip_refl(crc_, got.data(), got.size());
        left_ -= static_cast<std::uint32_t>(got.size());
        offset_ += got.size();
        return got;
    }

    bool dataExact(std::uint8_t* out, std::size_t bytes) {
        if (bytes > left_) return false;
        while (bytes > 0) {
            const std::span<const std::uint8_t> got = data(bytes);
            if (got.empty()) return false;
            std::memcpy(out, got.data(), got.size());
            out += got.size();
            bytes -= got.size();
        }
        return true;
    }

    // Reads what is left of the chunk's data, then its CRC: whether the CRC is right.
    bool finish() {
        while (left_ > 0)
            if (data(kInputStep).empty()) return false;
        std::uint8_t stored[4];
        return readExact(stored, 4) && bigEndian32(stored) == crc_;
    }

    // Skips an ancillary chunk as libpng does: false for one it would not skip.
    bool skipAncillary() {
        if (!ancillary() || named(type_, "tRNS") || length_ > kLargestAncillary) return false;
        return finish();
    }

private:
    ByteSource& source_;
    std::uint64_t offset_ = 0;
    std::uint32_t length_ = 0, left_ = 0, crc_ = 0;
    std::uint8_t type_[4] = {};
};

struct Header {
    std::uint32_t width = 0, height = 0;
    int bpp = 3;  // bytes a pixel: 3 for RGB, 4 for RGBA
    std::uint64_t rowBytes() const { return std::uint64_t{width} * static_cast<unsigned>(bpp); }
    std::uint64_t filteredBytes() const { return std::uint64_t{height} * (1 + rowBytes()); }
};

// The signature and IHDR: whether the file is one the fast way takes.
bool readHeader(Chunks& chunks, Header& h) {
    std::uint8_t ihdr[13];
    if (!chunks.signature() || !chunks.header() || !named(chunks.type(), "IHDR") || chunks.length() != 13 ||
        !chunks.dataExact(ihdr, 13) || !chunks.finish())
        return false;
    h.width = bigEndian32(ihdr);
    h.height = bigEndian32(ihdr + 4);
    const int bitDepth = ihdr[8], colourType = ihdr[9];
    if (h.width == 0 || h.height == 0 || h.width > kLargestLength || h.height > kLargestLength) return false;
    if (bitDepth != 8 || (colourType != 2 && colourType != 6)) return false;
    if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0) return false;  // deflate, adaptive filters, no interlace
    h.bpp = colourType == 6 ? 4 : 3;
    return true;
}

// libpng's bound on an IDAT chunk's length: the picture's rows and deflate's
// overhead, or the bound of other chunks where that is larger.
std::uint64_t largestIdat(const Header& h) {
    const std::uint64_t rowFactor = h.rowBytes() + 1;
    std::uint64_t limit = kLargestLength;
    if (h.height <= 0xFFFFFFFFu / rowFactor) {
        limit = h.height * rowFactor;
        const std::uint64_t capped = std::min<std::uint64_t>(rowFactor, 32566);
        limit += 6 + 5 * (limit / capped + 1);
        limit = std::min<std::uint64_t>(limit, kLargestLength);
    }
    return std::max<std::uint64_t>(limit, kLargestAncillary);
}

// The image data: the data of IDAT chunks one after another, each chunk's
// CRC checked as the next begins.
class ImageData {
public:
    ImageData(Chunks& chunks, const Header& h) : chunks_(chunks), largest_(largestIdat(h)) {}

    bool fits() const { return chunks_.length() <= largest_; }

    // Up to `most` bytes; empty at the end of the image data (then `after`
    // holds whether the chunk after it was read soundly) or on a fault.
    std::span<const std::uint8_t> take(std::size_t most) {
        for (;;) {
            const std::span<const std::uint8_t> got = chunks_.data(most);
            if (!got.empty()) return got;
            if (ended_ || !chunks_.finish() || !chunks_.header()) {
                ended_ = true;
                return {};
            }
            if (!named(chunks_.type(), "IDAT")) {
                ended_ = true;
                nextRead_ = true;
                return {};
            }
            if (!fits()) {
                ended_ = true;
                return {};
            }
        }
    }

    // Whether the image data ended soundly into the header of another chunk.
    bool endedIntoNextChunk() const { return ended_ && nextRead_; }

private:
    Chunks& chunks_;
    std::uint64_t largest_;
    bool ended_ = false;
    bool nextRead_ = false;
};

// The zlib stream of the image data, inflated by ISA-L. Its header is read
// here, checked as zlib checks it (libpng has zlib take any window up to
// 32 KiB whatever the header says, as ISA-L does); ISA-L checks the Adler-32.
class Inflater {
public:
    explicit Inflater(ImageData& data) : data_(data), state_(new (std::nothrow) inflate_state) {
        if (!state_) throw Error(ErrorKind::OutOfResources);
        isal_inflate_init(state_.get());
        state_->crc_flag = ISAL_ZLIB_NO_HDR_VER;
    }

    bool readZlibHeader() {
        std::uint8_t header[2];
        for (std::uint8_t& byte : header) {
            const std::span<const std::uint8_t> got = data_.take(1);
            if (got.empty()) return false;
            byte = got[0];
        }
        const unsigned cmf = header[0], flg = header[1];
        return (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf << 8 | flg) % 31 == 0 && (flg & 0x20) == 0;
    }

    // Fills `out` with the next `bytes` of the inflated stream: false when
    // the stream is damaged or ends before.
    bool fill(std::uint8_t* out, std::size_t bytes) {
        inflate_state& s = *state_;
        s.next_out = out;
        s.avail_out = static_cast<std::uint32_t>(bytes);
        int idle = 0;
        while (s.avail_out > 0) {
            if (s.block_state == ISAL_BLOCK_FINISH) return false;
            if (s.avail_in == 0 && !refill()) return false;
            const std::uint32_t in = s.avail_in, out = s.avail_out;
            if (isal_inflate(&s) != ISAL_DECOMP_OK) return false;
            idle = s.avail_in == in && s.avail_out == out ? idle + 1 : 0;
            if (idle > kIdleCalls) return false;
        }
        return true;
    }

    // After the last row: whether the stream ends there, its Adler-32 right,
    // with no image data left behind it.
    bool endsCleanly() {
        inflate_state& s = *state_;
        std::uint8_t spare[64];
        int idle = 0;
        while (s.block_state != ISAL_BLOCK_FINISH) {
            s.next_out = spare;
            s.avail_out = sizeof spare;
            if (s.avail_in == 0 && !refill()) return false;
            const std::uint32_t in = s.avail_in;
            if (isal_inflate(&s) != ISAL_DECOMP_OK || s.avail_out != sizeof spare) return false;
            idle = s.avail_in == in ? idle + 1 : 0;
            if (idle > kIdleCalls) return false;
        }
        return s.avail_in == 0 && data_.take(1).empty() && data_.endedIntoNextChunk();
    }

private:
    bool refill() {
        const std::span<const std::uint8_t> got = data_.take(kInputStep);
        if (got.empty()) return false;
        state_->next_in = const_cast<std::uint8_t*>(got.data());
        state_->avail_in = static_cast<std::uint32_t>(got.size());
        return true;
    }

    ImageData& data_;
    std::unique_ptr<inflate_state> state_;
};

// The chunks after the image data, up to IEND: whether libpng would read
// them without a complaint. `chunks` holds the first one's header.
bool restIsSound(Chunks& chunks) {
    for (;;) {
        if (named(chunks.type(), "IEND")) return chunks.length() == 0 && chunks.finish();
        if (!chunks.skipAncillary() || !chunks.header()) return false;
    }
}

// Asks the system for the picture's pages ahead of the decoding, until done
// or told to stop.
class PageToucher {
public:
    PageToucher(std::uint8_t* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        if (bytes < kLeastTouched) return;
        // From the first whole page on (a picture this large starts on one).
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t skipped = (page - reinterpret_cast<std::uintptr_t>(block) % page) % page;
        std::uint8_t* const start = block + skipped;
        std::uint8_t* const end = block + bytes;
        const auto touch = [this, start, end] {
            for (std::uint8_t* at = start; at < end && !stop_.load(std::memory_order_relaxed);) {
                const std::size_t step = std::min<std::size_t>(kTouchStep, static_cast<std::size_t>(end - at));
                // Faults the pages in without writing to them: safe beside the
                // rows' writes. Kernels before 5.14 lack it; then nothing is touched.
                if (::madvise(at, step, MADV_POPULATE_WRITE) != 0) break;
                at += step;
            }
        };
        try {
            thread_ = std::thread(touch);
        } catch (const std::system_error&) {
            // No thread to be had: the pages are faulted in as the rows are written.
        }
#else
        static_cast<void>(block);
        static_cast<void>(bytes);
#endif
    }
    ~PageToucher() {
        stop_.store(true, std::memory_order_relaxed);
        if (thread_.joinable()) thread_.join();
    }
    PageToucher(const PageToucher&) = delete;
    PageToucher& operator=(const PageToucher&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Slots of filtered rows between the inflater and the rows. Each slot holds
// `rowsPerSlot` rows (the last fewer) and kReadSlack bytes besides.
class Ring {
public:
    Ring(const Header& h, std::size_t count) : h_(h) {
        filteredRow_ = static_cast<std::size_t>(h.rowBytes()) + 1;
        rowsPerSlot_ = std::max<std::size_t>(1, kSlotBytes / filteredRow_);
        rowsPerSlot_ = std::min<std::size_t>(rowsPerSlot_, h.height);
        slotCount_ = count;
        slotBytes_ = rowsPerSlot_ * filteredRow_ + png_rows::kReadSlack;
        const std::uint64_t bytes = std::uint64_t{slotBytes_} * count + h.rowBytes() + png_rows::kReadSlack;
        charge_ = MemoryCharge(bytes);
        storage_.reset(new (std::nothrow) std::uint8_t[bytes]);
        if (!storage_) throw Error(ErrorKind::OutOfResources);
        // The row above the first: zero, as PNG's filters take it.
        std::memset(prior(), 0, static_cast<std::size_t>(h.rowBytes()) + png_rows::kReadSlack);
        std::memset(storage_.get(), 0, std::size_t{slotBytes_} * count);
    }

    std::size_t slotsInPicture() const { return (h_.height + rowsPerSlot_ - 1) / rowsPerSlot_; }
    std::size_t rowsIn(std::size_t slot) const {
        return std::min<std::size_t>(rowsPerSlot_, h_.height - slot * rowsPerSlot_);
    }
    std::size_t firstRowOf(std::size_t slot) const { return slot * rowsPerSlot_; }
    std::uint8_t* slot(std::size_t index) { return storage_.get() + (index % slotCount_) * slotBytes_; }
    std::size_t filteredRow() const { return filteredRow_; }
    std::uint8_t* prior() { return storage_.get() + slotBytes_ * slotCount_; }
    std::size_t slotCount() const { return slotCount_; }

private:
    Header h_;
    std::size_t filteredRow_ = 0, rowsPerSlot_ = 0, slotCount_ = 0, slotBytes_ = 0;
    MemoryCharge charge_;
    std::unique_ptr<std::uint8_t[]> storage_;
};

// Slots for a ring of about kSlots × kSlotBytes, but at least two: rows too
// wide for a slot of that size come two at a time, so that the ring takes no
// more than the row buffers the memory check asked for.
std::size_t slotsFor(const Header& h) {
    const std::uint64_t filteredRow = h.rowBytes() + 1;
    if (filteredRow <= kSlotBytes) return kSlots;
    return 2;
}

// The handing over of slots between the inflating thread and the rows.
struct Handover {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t filled = 0;  // slots the inflater has filled
    std::size_t freed = 0;  // slots the rows are done with
    bool inflaterDone = false;
    bool sound = true;  // false once the inflater found the file unsound
    bool stop = false;  // the rows stopped: the inflater is to stop too
};

// The decode once the picture is allocated.
class Decode {
public:
    Decode(Chunks& chunks, const Header& h, Bitmap& picture, int threads)
        : chunks_(chunks), h_(h), picture_(picture), data_(chunks, h), inflater_(data_),
          ring_(h, threads >= 2 ? slotsFor(h) : 1), threads_(threads) {}

    // Whether the file was sound to its end; throws WorkCancelled when the
    // report says stop.
    bool run(const RowReport& report) {
        if (!inflater_.readZlibHeader()) return false;
        std::unique_ptr<PageToucher> toucher;
        if (threads_ >= 3)
            toucher = std::make_unique<PageToucher>(picture_.scanLine(0),
                                                    static_cast<std::size_t>(picture_.rowStride()) * h_.height);
        if (threads_ < 2) return runSerially(report);
        std::thread inflating;
        try {
            inflating = std::thread([this] { inflateAll(); });
        } catch (const std::system_error&) {
            return runSerially(report);
        }
        bool sound = false;
        try {
            sound = convertAll(report);
        } catch (...) {
            stopInflater();
            inflating.join();
            throw;
        }
        stopInflater();
        inflating.join();
        return sound && handover_.sound;
    }

private:
    bool runSerially(const RowReport& report) {
        for (std::size_t slot = 0; slot < ring_.slotsInPicture(); ++slot) {
            if (!inflater_.fill(ring_.slot(slot), ring_.rowsIn(slot) * ring_.filteredRow())) return false;
            if (!convertSlot(slot, report)) return false;
        }
        return finishFile();
    }

    bool finishFile() { return inflater_.endsCleanly() && restIsSound(chunks_); }

    // The inflating thread: every slot in turn, then the rest of the file.
    void inflateAll() {
        bool sound = true;
        for (std::size_t slot = 0; sound && slot < ring_.slotsInPicture(); ++slot) {
            {
                std::unique_lock lock(handover_.mutex);
                handover_.changed.wait(lock,
                                       [&] { return handover_.stop || slot - handover_.freed < ring_.slotCount(); });
                if (handover_.stop) return;
            }
            sound = inflater_.fill(ring_.slot(slot), ring_.rowsIn(slot) * ring_.filteredRow());
            if (sound) {
                std::lock_guard lock(handover_.mutex);
                handover_.filled = slot + 1;
            }
            handover_.changed.notify_all();
        }
        if (sound) sound = finishFile();
        {
            std::lock_guard lock(handover_.mutex);
            handover_.sound = sound;
            handover_.inflaterDone = true;
        }
        handover_.changed.notify_all();
    }

    void stopInflater() {
        {
            std::lock_guard lock(handover_.mutex);
            handover_.stop = true;
        }
        handover_.changed.notify_all();
    }

    // The calling thread: each slot's rows as the inflater fills it.
    bool convertAll(const RowReport& report) {
        for (std::size_t slot = 0; slot < ring_.slotsInPicture(); ++slot) {
            {
                std::unique_lock lock(handover_.mutex);
                handover_.changed.wait(lock, [&] { return handover_.filled > slot || handover_.inflaterDone; });
                if (handover_.filled <= slot) return false;
            }
            const bool sound = convertSlot(slot, report);
            {
                std::lock_guard lock(handover_.mutex);
                handover_.freed = slot + 1;
            }
            handover_.changed.notify_all();
            if (!sound) return false;
        }
        std::unique_lock lock(handover_.mutex);
        handover_.changed.wait(lock, [&] { return handover_.inflaterDone; });
        return handover_.sound;
    }

    // Unfilters the slot's rows in place, each against the one above, and
    // converts them into the picture; keeps the last as the next slot's row above.
    bool convertSlot(std::size_t slot, const RowReport& report) {
        const std::size_t rowBytes = static_cast<std::size_t>(h_.rowBytes());
        const std::uint8_t* above = ring_.prior();
        std::uint8_t* filtered = ring_.slot(slot);
        const std::size_t rows = ring_.rowsIn(slot);
        const std::size_t first = ring_.firstRowOf(slot);
        for (std::size_t r = 0; r < rows; ++r, filtered += ring_.filteredRow()) {
            std::uint8_t* row = filtered + 1;
            if (!png_rows::unfilter(filtered[0], row, above, rowBytes, h_.bpp)) return false;
            std::uint8_t* out = picture_.scanLine(static_cast<int>(first + r));
            if (h_.bpp == 3)
                png_rows::rgbToBgr(row, out, h_.width);
            else
                png_rows::rgbaOverWhiteToBgr(row, out, h_.width);
            above = row;
            if (!report(first + r + 1, h_.height)) throw WorkCancelled();
        }
        std::memcpy(ring_.prior(), above, rowBytes);
        return true;
    }

    Chunks& chunks_;
    Header h_;
    Bitmap& picture_;
    ImageData data_;
    Inflater inflater_;
    Ring ring_;
    int threads_;
    Handover handover_;
};

}  // namespace

int defaultThreads() { return std::thread::hardware_concurrency() > 1 ? 3 : 1; }

std::optional<Bitmap> readFast(ByteSource& source, int threads, const RowReport& report) {
    if (threads <= 0) threads = defaultThreads();
    Chunks chunks(source);
    Header h;
    if (!readHeader(chunks, h)) return std::nullopt;
    // The chunks up to the image data, as libpng's reading of them would
    // complain of none.
    for (;;) {
        if (!chunks.header()) return std::nullopt;
        if (named(chunks.type(), "IDAT")) break;
        if (!chunks.skipAncillary()) return std::nullopt;
    }
    if (chunks.length() > largestIdat(h)) return std::nullopt;
    // The checks libpng's way makes at this point, in its order.
    const int width = static_cast<int>(h.width), height = static_cast<int>(h.height);
    Bitmap::ensureRoomFor(width, height, rowBuffersBytes(h.width));
    const std::uint64_t dataStart = chunks.offset();
    const std::uint64_t leastLeft = (h.filteredBytes() + 1031) / 1032;
    if (!source.holdsAtLeast(dataStart + leastLeft)) throw Error(ErrorKind::UnsupportedClipboardFormat);
    Bitmap picture = Bitmap::uninitialised(width, height);
    Decode decode(chunks, h, picture, threads);
    if (!decode.run(report)) return std::nullopt;
    return picture;
}

}  // namespace png_reading
