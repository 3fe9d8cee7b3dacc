#include "imaging/codecs/JpegBandReader.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/WorkProgress.h"
#include "imaging/codecs/JpegBandDecoder.h"
#include "imaging/codecs/JpegHuffman.h"
#include "imaging/codecs/JpegInternals.h"

#include <QThreadPool>

#include <jerror.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <vector>

namespace {

// What the open may hold beside the picture, in pictures: the file's bytes,
// the coefficient rows in flight and the band decompressors.
constexpr double kRoomBesideThePicture = 0.27;

// The bands of one picture, and the coefficient rows in flight for them.
struct Plan {
    JDIMENSION bandRows = 0;
    JDIMENSION bands = 0;
    JDIMENSION overlap = 0;  // block rows a band holds above and below its own
    int threads = 0;
    std::size_t slots = 0;  // coefficient rows in flight
    std::uint64_t bytes = 0;  // the rows and the band decompressors together
};

std::uint64_t rowBytes(const JpegBandLayout& layout) { return layout.rowBlocks * sizeof(JBLOCK); }

Plan planBands(const JpegBandLayout& layout, const Bitmap& picture, const JpegBandOptions& options, int threads) {
    Plan plan;
    plan.overlap = layout.overlaps ? 1 : 0;
    plan.bandRows = jpegBandRows(layout, options.bandRows);
    plan.bands = (layout.rows + plan.bandRows - 1) / plan.bandRows;
    // Each thread at work holds a band's rows and a decompressor; the
    // calling thread also holds the rows it is filling.
    const std::uint64_t row = rowBytes(layout);
    const std::uint64_t perThread = (plan.bandRows + plan.overlap) * row + layout.decoderMemory;
    const std::uint64_t base = (plan.overlap + 1) * row;
    const double room = kRoomBesideThePicture * static_cast<double>(Bitmap::storageBytes({&picture})) -
        static_cast<double>(options.fileBytes) - static_cast<double>(base);
    const auto affordable = room > 0 ? static_cast<std::uint64_t>(room) / perThread : 0;
    plan.threads = static_cast<int>(std::clamp<std::uint64_t>(affordable, 2, static_cast<std::uint64_t>(threads)));
    plan.slots = static_cast<std::size_t>(plan.threads) * (plan.bandRows + plan.overlap) + plan.overlap + 1;
    plan.bytes = plan.slots * row + static_cast<std::uint64_t>(plan.threads) * layout.decoderMemory;
    return plan;
}

// Entropy-decodes one block row of the file into row, which is all zero.
// No C++ object with a destructor lives here: a library error jumps back to
// the setjmp.
bool decodeEntropyRow(JpegDecoder& d, JBLOCK* row, JDIMENSION mcus, int blocksInMcu) {
    if (setjmp(d.err.jump)) return false;
    jpeg_decompress_struct& c = d.cinfo;
    JBLOCKROW mcu[D_MAX_BLOCKS_IN_MCU];
    for (JDIMENSION m = 0; m < mcus; ++m) {
        JBLOCK* first = row + static_cast<std::size_t>(m) * blocksInMcu;
        for (int b = 0; b < blocksInMcu; ++b) mcu[b] = first + b;
        // Never false: the memory source does not suspend.
        if (!(*c.entropy->decode_mcu)(&c, mcu)) ERREXIT(&c, JERR_CANT_SUSPEND);
    }
    return true;
}

// Reports the rows decoded so far as jpeg_read_scanlines would.
bool reportRows(JpegDecoder& d, JDIMENSION scanlines) {
    if (setjmp(d.err.jump)) return false;
    jpeg_decompress_struct& c = d.cinfo;
    c.progress->pass_counter = static_cast<long>(std::min(scanlines, c.output_height));
    c.progress->pass_limit = static_cast<long>(c.output_height);
    (*c.progress->progress_monitor)(reinterpret_cast<j_common_ptr>(&c));
    return true;
}

// A band's MCUs from the coefficient rows in flight.
class RowsInFlight : public JpegMcuSource {
public:
    RowsInFlight(const JBLOCK* const* rows, const JpegBandLayout& layout)
        : rows_(rows), mcusPerRow_(layout.mcusPerRow), blocksInMcu_(layout.blocksInMcu) {}

    bool next(JBLOCKROW* blocks) override {
        const JBLOCK* mcu = rows_[row_] + static_cast<std::size_t>(mcu_) * blocksInMcu_;
        for (int b = 0; b < blocksInMcu_; ++b) std::memcpy(blocks[b], mcu[b], sizeof(JBLOCK));
        if (++mcu_ == mcusPerRow_) {
            mcu_ = 0;
            ++row_;
        }
        return true;
    }

private:
    const JBLOCK* const* rows_;
    JDIMENSION mcusPerRow_;
    int blocksInMcu_;
    JDIMENSION row_ = 0, mcu_ = 0;
};

class BandPipeline {
public:
    // scan: the file's scan, for its entropy-coded data to be decoded here
    // (JpegHuffman.h); null: by the library.
    BandPipeline(JpegDecoder& d, const JpegHuffmanScan* scan, const JpegBandLayout& layout, const Plan& plan,
                 Bitmap& picture, WorkProgress* progress);
    ~BandPipeline();
    BandPipeline(const BandPipeline&) = delete;
    BandPipeline& operator=(const BandPipeline&) = delete;

    // Decodes the picture; throws what the serial decode would. False when
    // the data turned out not clean for the decoder here: some rows are
    // written then, and the file's decoder has read nothing.
    bool run();

private:
    // What helper tasks share with the pipeline; they may start after it is
    // gone, and then find no pipeline.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        BandPipeline* pipeline = nullptr;
        int helpers = 0;  // started and not yet finished
        int busyHelpers = 0;  // decoding a band
    };
    using Lock = std::unique_lock<std::mutex>;

    struct Range {
        JDIMENSION first, end;  // the rows a band holds
        JDIMENSION keptFirst, keptEnd;  // its own
    };
    Range rangeOf(JDIMENSION band) const;
    std::uint8_t bandsHolding(JDIMENSION row) const;
    JBLOCK* slot(int index) const { return slots_.get() + static_cast<std::size_t>(index) * layout_.rowBlocks; }

    int takeSlot(Lock& lock);
    bool decodeRow(JBLOCK* row);
    void decodeBand(Lock& lock, JDIMENSION band);
    void startHelpers();
    static void help(const std::shared_ptr<Shared>& shared);
    void drain(Lock& lock);

    JpegDecoder& d_;
    const JpegHuffmanScan* scan_;
    std::optional<JpegHuffmanDecoder> huffman_;
    bool unclean_ = false;
    const JpegBandLayout& layout_;
    Plan plan_;
    WorkProgress* progress_;
    std::uint8_t* pixels_;
    std::ptrdiff_t stride_;

    MemoryCharge charge_;  // before the rows: refused before they are allocated
    struct Free {
        void operator()(JBLOCK* p) const { std::free(p); }
    };
    std::unique_ptr<JBLOCK[], Free> slots_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    // Under shared_->mutex:
    std::vector<int> freeSlots_;
    std::vector<int> slotOfRow_;
    std::vector<const JBLOCK*> rowBlocks_;  // the blocks of each row in flight
    std::vector<std::uint8_t> holders_;  // of each row in flight: the bands that still need it
    std::unique_ptr<std::atomic<JDIMENSION>[]> releasedBy_;  // of each row: 1 + the band that released it
    std::deque<JDIMENSION> ready_;
    JDIMENSION published_ = 0;
    int busy_ = 0;
    std::exception_ptr failure_;
    bool decoderFailed_ = false;
    std::atomic<bool> stop_{false};
};

BandPipeline::BandPipeline(JpegDecoder& d, const JpegHuffmanScan* scan, const JpegBandLayout& layout, const Plan& plan,
                           Bitmap& picture, WorkProgress* progress)
    : d_(d), scan_(scan), layout_(layout), plan_(plan), progress_(progress), pixels_(picture.scanLine(0)),
      stride_(picture.rowStride()), charge_(plan.bytes),
      slots_(static_cast<JBLOCK*>(std::calloc(plan.slots * layout.rowBlocks, sizeof(JBLOCK)))),
      slotOfRow_(layout.rows, -1), rowBlocks_(layout.rows, nullptr), holders_(layout.rows, 0),
      releasedBy_(new std::atomic<JDIMENSION>[layout.rows]()) {
    if (!slots_) throw std::bad_alloc();
    freeSlots_.reserve(plan.slots);
    for (std::size_t i = plan.slots; i-- > 0;) freeSlots_.push_back(static_cast<int>(i));
    shared_->pipeline = this;
}

BandPipeline::~BandPipeline() {
    // After a failure outside the bands, the helpers still decoding one
    // finish before the rows go.
    Lock lock(shared_->mutex);
    stop_.store(true, std::memory_order_relaxed);
    drain(lock);
    shared_->pipeline = nullptr;
}

BandPipeline::Range BandPipeline::rangeOf(JDIMENSION band) const {
    Range r{};
    r.keptFirst = band * plan_.bandRows;
    r.keptEnd = std::min(layout_.rows, r.keptFirst + plan_.bandRows);
    r.first = r.keptFirst >= plan_.overlap ? r.keptFirst - plan_.overlap : 0;
    r.end = std::min(layout_.rows, r.keptEnd + plan_.overlap);
    return r;
}

std::uint8_t BandPipeline::bandsHolding(JDIMENSION row) const {
    const JDIMENSION own = row / plan_.bandRows;
    std::uint8_t count = 0;
    for (JDIMENSION band = own > 0 ? own - 1 : 0; band <= own + 1 && band < plan_.bands; ++band) {
        const Range r = rangeOf(band);
        if (r.first <= row && row < r.end) ++count;
    }
    return count;
}

// A free coefficient row for the next block row; while there is none, decodes
// the oldest band waiting or waits for one to finish. -1 once the work stops.
int BandPipeline::takeSlot(Lock& lock) {
    for (;;) {
        if (stop_.load(std::memory_order_relaxed)) return -1;
        if (!freeSlots_.empty()) {
            const int s = freeSlots_.back();
            freeSlots_.pop_back();
            return s;
        }
        if (!ready_.empty()) {
            const JDIMENSION band = ready_.front();
            ready_.pop_front();
            decodeBand(lock, band);
            continue;
        }
        shared_->changed.wait(lock);
    }
}

// Decodes a band with the lock released, then gives back the rows that no
// band needs any more, cleared for the entropy decoder.
void BandPipeline::decodeBand(Lock& lock, JDIMENSION band) {
    ++busy_;
    const Range r = rangeOf(band);
    RowsInFlight rows(rowBlocks_.data() + r.first, layout_);
    const JpegBand rowsOfBand{&rows, r.first, r.end - r.first, r.keptFirst, r.keptEnd};
    lock.unlock();
    bool done = false;
    try {
        if (!stop_.load(std::memory_order_relaxed))
            done = decodeJpegBand(layout_, rowsOfBand, pixels_, stride_, stop_, progress_) == JpegBandResult::Decoded;
    } catch (...) {
        const Lock failing(shared_->mutex);
        if (!failure_) failure_ = std::current_exception();
    }
    // Each row is released once, by the last band that held it, which marks
    // it with its own number (another band may mark a row it shares with
    // this one meanwhile).
    const auto mine = band + 1;
    const auto releasing = [&](JDIMENSION row) { return releasedBy_[row].load(std::memory_order_relaxed) == mine; };
    lock.lock();
    for (JDIMENSION row = r.first; row < r.end; ++row)
        if (--holders_[row] == 0) releasedBy_[row].store(mine, std::memory_order_relaxed);
    lock.unlock();
    for (JDIMENSION row = r.first; row < r.end; ++row)
        if (releasing(row)) std::memset(slot(slotOfRow_[row]), 0, rowBytes(layout_));
    lock.lock();
    for (JDIMENSION row = r.first; row < r.end; ++row)
        if (releasing(row)) freeSlots_.push_back(slotOfRow_[row]);  // never grows past its reserve
    if (!done) stop_.store(true, std::memory_order_relaxed);
    --busy_;
    shared_->changed.notify_all();
}

// Offers each band waiting to a helper task of the global pool, up to the
// plan's threads (the calling one counts as one).
void BandPipeline::startHelpers() {
    Shared& s = *shared_;
    while (s.helpers < plan_.threads - 1 && static_cast<int>(ready_.size()) > s.helpers - s.busyHelpers) {
        ++s.helpers;
        QThreadPool::globalInstance()->start([shared = shared_] { help(shared); });
    }
}

void BandPipeline::help(const std::shared_ptr<Shared>& shared) {
    Lock lock(shared->mutex);
    for (;;) {
        BandPipeline* p = shared->pipeline;
        if (!p || p->stop_.load(std::memory_order_relaxed) || p->ready_.empty()) break;
        const JDIMENSION band = p->ready_.front();
        p->ready_.pop_front();
        ++shared->busyHelpers;
        p->decodeBand(lock, band);
        --shared->busyHelpers;
    }
    --shared->helpers;
}

// Decodes the bands still waiting (drops them once the work stops) and waits
// for those being decoded.
void BandPipeline::drain(Lock& lock) {
    for (;;) {
        if (stop_.load(std::memory_order_relaxed)) ready_.clear();
        if (!ready_.empty()) {
            const JDIMENSION band = ready_.front();
            ready_.pop_front();
            decodeBand(lock, band);
        } else if (busy_ == 0) {
            return;
        } else {
            shared_->changed.wait(lock);
        }
    }
}

// Entropy-decodes the next block row into row, which is all zero.
bool BandPipeline::decodeRow(JBLOCK* row) {
    if (!huffman_) return decodeEntropyRow(d_, row, layout_.mcusPerRow, layout_.blocksInMcu);
    JBLOCKROW mcu[D_MAX_BLOCKS_IN_MCU];
    for (JDIMENSION m = 0; m < layout_.mcusPerRow; ++m) {
        JBLOCK* first = row + static_cast<std::size_t>(m) * layout_.blocksInMcu;
        for (int b = 0; b < layout_.blocksInMcu; ++b) mcu[b] = first + b;
        if (!huffman_->decode(mcu)) {
            unclean_ = true;
            return false;
        }
    }
    return true;
}

bool BandPipeline::run() {
    if (scan_) huffman_.emplace(*scan_, JpegMcuState{.position = std::uint64_t{scan_->dataStart} * 8});
    Lock lock(shared_->mutex);
    for (JDIMENSION row = 0; row < layout_.rows; ++row) {
        const int s = takeSlot(lock);
        if (s < 0) break;
        lock.unlock();
        const bool decoded = decodeRow(slot(s));
        const bool reported = decoded && reportRows(d_, (row + 1) * layout_.rowHeight);
        lock.lock();
        if (unclean_) {
            stop_.store(true, std::memory_order_relaxed);
            break;
        }
        if (!reported) {
            decoderFailed_ = true;
            stop_.store(true, std::memory_order_relaxed);
            break;
        }
        slotOfRow_[row] = s;
        rowBlocks_[row] = slot(s);
        holders_[row] = bandsHolding(row);
        while (published_ < plan_.bands && rangeOf(published_).end <= row + 1) ready_.push_back(published_++);
        startHelpers();
    }
    if (!stop_.load(std::memory_order_relaxed)) {
        lock.unlock();
        const std::span<const std::uint8_t> file = scan_ ? scan_->file : std::span<const std::uint8_t>();
        const bool finished = huffman_ ? finishJpegScanAt(d_, file.subspan(std::min(huffman_->dataEnd(), file.size())))
                                       : finishJpegScan(d_);
        lock.lock();
        if (!finished) {
            decoderFailed_ = true;
            stop_.store(true, std::memory_order_relaxed);
        }
    }
    drain(lock);
    shared_->pipeline = nullptr;
    lock.unlock();
    if (unclean_) return false;
    if (decoderFailed_) throwJpegDecoderError(d_);
    if (failure_) std::rethrow_exception(failure_);
    if (stop_.load(std::memory_order_relaxed)) throw WorkCancelled();
    return true;
}

}  // namespace

bool jpegFitsBands(JpegDecoder& d) {
    return (d.output == JpegOutput::Bgr || d.output == JpegOutput::Cmyk) && !jpeg_has_multiple_scans(&d.cinfo);
}

bool readJpegInBands(JpegDecoder& d, std::span<const std::uint8_t> file, Bitmap& picture, WorkProgress* progress,
                     const JpegBandOptions& options) {
    const int threads = options.threads > 0 ? options.threads : QThreadPool::globalInstance()->maxThreadCount();
    if (threads < 2 || d.cinfo.comps_in_scan < 2) return false;
    // Bands decode colours straight from the library, as on a screen of more than 8 bits.
    const JpegBandLayout layout = jpegBandLayout(d, 24);
    const Plan plan = planBands(layout, picture, options, threads);
    if (plan.bands < 2) return false;
    // The program's own Huffman decoder first, where it can, as it is the
    // quicker; the library's where the data is not clean for it.
    const std::unique_ptr<JpegHuffmanScan> scan = options.ownEntropy ? jpegHuffmanScan(d.cinfo, file) : nullptr;
    std::vector<const JpegHuffmanScan*> entropies{nullptr};
    if (scan) entropies.insert(entropies.begin(), scan.get());
    for (const JpegHuffmanScan* entropy : entropies) {
        std::unique_ptr<BandPipeline> pipeline;
        try {
            pipeline = std::make_unique<BandPipeline>(d, entropy, layout, plan, picture, progress);
        } catch (const Error&) {
            return false;  // no memory for the bands: the serial decode needs less
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (pipeline->run()) return true;
    }
    return false;
}
