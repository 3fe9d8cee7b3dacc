#include "imaging/codecs/JpegMappedReader.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/WorkProgress.h"
#include "imaging/codecs/JpegBandDecoder.h"
#include "imaging/codecs/JpegHuffman.h"
#include "imaging/codecs/JpegScanMap.h"
#include "imaging/codecs/JpegTasks.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace {

// The share of the decode's progress that mapping the scan takes.
constexpr double kMappingShare = 0.4;
// Mapping reads the data twice over, once to map it and once in the bands:
// with fewer threads, decoding it once on the calling thread ahead of the
// bands (JpegBandReader.h) is quicker.
constexpr int kLeastThreads = 4;

// A band's MCUs decoded from the file as it goes.
class HuffmanMcus : public JpegMcuSource {
public:
    HuffmanMcus(const JpegHuffmanScan& scan, const JpegMcuState& state, std::uint64_t mcu)
        : decoder_(scan, state, intoInterval(scan, mcu), nextRestart(scan, mcu)) {}

    bool next(JBLOCKROW* blocks) override { return decoder_.decode(blocks); }
    JpegMcuState state() { return decoder_.state(); }

    // Where MCU `mcu` of the scan lies between restart markers.
    static unsigned intoInterval(const JpegHuffmanScan& scan, std::uint64_t mcu) {
        return scan.restartInterval ? static_cast<unsigned>(mcu % scan.restartInterval) : 0;
    }
    static unsigned nextRestart(const JpegHuffmanScan& scan, std::uint64_t mcu) {
        return scan.restartInterval ? static_cast<unsigned>(mcu / scan.restartInterval % 8) : 0;
    }

private:
    JpegHuffmanDecoder decoder_;
};

struct Band {
    JDIMENSION first, end;  // the block rows it holds
    JDIMENSION keptFirst, keptEnd;  // its own
};

// Block rows a band writes: a band decodes the entropy-coded data of its
// overlap rows too, which bands of 16 rows or more keep to an eighth of the
// work; but there are bands enough for every thread to take two or more.
JDIMENSION mappedBandRows(const JpegBandLayout& layout, const JpegBandOptions& options, int threads) {
    if (options.bandRows > 0) return jpegBandRows(layout, options.bandRows);
    constexpr JDIMENSION kOverlappingBandRows = 16;
    const JDIMENSION least = layout.overlaps ? 4 : 1;
    const JDIMENSION forThreads = std::max(least, layout.rows / (2 * static_cast<JDIMENSION>(threads)));
    const JDIMENSION rows = std::max(jpegBandRows(layout, 0), layout.overlaps ? kOverlappingBandRows : 1);
    return std::min(rows, forThreads);
}

std::vector<Band> bandsOf(const JpegBandLayout& layout, JDIMENSION bandRows) {
    const JDIMENSION overlap = layout.overlaps ? 1 : 0;
    std::vector<Band> bands;
    for (JDIMENSION kept = 0; kept < layout.rows; kept += bandRows) {
        Band b{};
        b.keptFirst = kept;
        b.keptEnd = std::min(layout.rows, kept + bandRows);
        b.first = kept >= overlap ? kept - overlap : 0;
        b.end = std::min(layout.rows, b.keptEnd + overlap);
        bands.push_back(b);
    }
    return bands;
}

}  // namespace

JpegMapping readJpegMapped(JpegDecoder& d, std::span<const std::uint8_t> file, Bitmap& picture, WorkProgress* progress,
                           const JpegBandOptions& options) {
    const int threads = options.threads > 0 ? options.threads : QThreadPool::globalInstance()->maxThreadCount();
    if (threads < kLeastThreads) return JpegMapping::Declined;
    const std::unique_ptr<JpegHuffmanScan> scan = jpegHuffmanScan(d.cinfo, file);
    if (!scan) return JpegMapping::Declined;
    // Bands decode colours straight from the library, as on a screen of more than 8 bits.
    const JpegBandLayout layout = jpegBandLayout(d, 24);
    const std::vector<Band> bands = bandsOf(layout, mappedBandRows(layout, options, threads));
    if (bands.size() < 2) return JpegMapping::Declined;
    MemoryCharge charge;
    try {
        charge = MemoryCharge(jpegScanMapBytes(*scan) + static_cast<std::uint64_t>(threads) * layout.decoderMemory);
    } catch (const Error&) {
        return JpegMapping::Declined;  // the library's own decoding needs less
    }

    // The MCUs where bands start and end, and the end of the scan.
    const std::uint64_t rowMcus = layout.mcusPerRow;
    std::vector<std::uint64_t> wanted{scan->mcus};
    for (const Band& b : bands) {
        wanted.push_back(b.first * rowMcus);
        wanted.push_back(b.end * rowMcus);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::optional<JpegScanMap> map;
    {
        const ProgressStep step(progress, 0.0, kMappingShare);
        map = mapJpegScan(*scan, wanted, threads, options.scanPieces, progress);
    }
    if (!map) return JpegMapping::NotClean;
    const auto stateAt = [&](std::uint64_t mcu) {
        return map
            ->states[static_cast<std::size_t>(std::lower_bound(wanted.begin(), wanted.end(), mcu) - wanted.begin())];
    };

    std::uint8_t* pixels = picture.scanLine(0);
    const std::ptrdiff_t stride = picture.rowStride();
    std::atomic<bool> stop{false}, failed{false};
    const ProgressStep step(progress, kMappingShare, 1.0);
    const bool finished = runJpegTasks(
        static_cast<int>(bands.size()), threads,
        [&](int i) {
            const Band& b = bands[static_cast<std::size_t>(i)];
            HuffmanMcus mcus(*scan, stateAt(b.first * rowMcus), b.first * rowMcus);
            JpegBandResult result = JpegBandResult::BadData;
            try {
                result = decodeJpegBand(layout, {&mcus, b.first, b.end - b.first, b.keptFirst, b.keptEnd}, pixels,
                                        stride, stop, progress);
            } catch (const Error&) {
                // Left to the library's own decoding, which fails where it must.
            }
            // The band's MCUs end where the map says the next ones start.
            if (result == JpegBandResult::BadData ||
                (result == JpegBandResult::Decoded && !(mcus.state() == stateAt(b.end * rowMcus)))) {
                failed = true;
                stop = true;
            }
        },
        [&](int done) { return progressContinues(progress, static_cast<std::uint64_t>(done), bands.size()); });
    if (failed) return JpegMapping::NotClean;
    if (!finished || (progress && progress->cancelled())) throw WorkCancelled();
    const auto dataEnd = static_cast<std::size_t>((stateAt(scan->mcus).position + 7) / 8);
    if (!finishJpegScanAt(d, file.subspan(std::min(dataEnd, file.size())))) throwJpegDecoderError(d);
    return JpegMapping::Decoded;
}
