#include "imaging/codecs/JpegScanMap.h"

#include "imaging/WorkProgress.h"
#include "imaging/codecs/JpegTasks.h"

#include <algorithm>

namespace {

// Pieces a thread: more than one each, so that threads finishing early take
// another rather than wait; none smaller than this, where noting where their
// decoders come back into step would cost more than it saves.
constexpr int kPiecesPerThread = 4;
constexpr std::size_t kLeastPieceBytes = 32 * 1024;
// MCUs a piece's decoder reads on past its end, to meet the next piece's;
// they meet within a few dozen MCUs in photos.
constexpr std::size_t kMcusPastTheEnd = 96;

// One piece of the data and what its decoder noted: the state at the start
// of each MCU it decoded, and after the last; which MCUs were not clean.
struct Piece {
    std::size_t begin = 0;  // the file byte its decoder starts at
    std::size_t end = 0;  // where the next piece begins
    unsigned nextRestart = 0;
    bool starts = false;  // whether it has a place to start at all
    std::vector<JpegMcuState> notes;
    std::vector<std::size_t> unclean;  // MCUs (by note) decoded from unclean data

    bool cleanBetween(std::size_t first, std::size_t end) const {
        return std::none_of(unclean.begin(), unclean.end(), [&](std::size_t i) { return i >= first && i < end; });
    }
};

// Where the pieces begin: at even shares of the data, moved off the zero
// byte of a stuffed 0xFF 0x00; with restart markers, just after the first
// marker in each share.
std::vector<Piece> cutPieces(const JpegHuffmanScan& scan, int count) {
    const std::span<const std::uint8_t> file = scan.file;
    const std::size_t bytes = file.size() - scan.dataStart;
    std::vector<Piece> pieces(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Piece& p = pieces[static_cast<std::size_t>(i)];
        std::size_t at = scan.dataStart + bytes * static_cast<std::size_t>(i) / static_cast<std::size_t>(count);
        const std::size_t shareEnd =
            scan.dataStart + bytes * static_cast<std::size_t>(i + 1) / static_cast<std::size_t>(count);
        p.starts = true;
        if (i > 0 && scan.restartInterval) {
            p.starts = false;
            for (; at + 1 < shareEnd; ++at)
                if (file[at] == 0xFF && file[at + 1] >= JPEG_RST0 && file[at + 1] <= JPEG_RST0 + 7) {
                    p.nextRestart = (file[at + 1] - JPEG_RST0 + 1) % 8;
                    at += 2;
                    p.starts = true;
                    break;
                }
        } else if (i > 0 && file[at - 1] == 0xFF) {
            ++at;
        }
        p.begin = at;
    }
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) pieces[i].end = pieces[i + 1].begin;
    pieces.back().end = file.size();
    return pieces;
}

// Decodes a piece from its beginning, noting the MCUs, up to a little past
// its end (the last piece: up to the end of the data).
void decodePiece(const JpegHuffmanScan& scan, Piece& p, bool last) {
    if (!p.starts) return;
    JpegHuffmanDecoder decoder(scan, JpegMcuState{.position = std::uint64_t{p.begin} * 8}, 0, p.nextRestart);
    const std::uint64_t endBits = std::uint64_t{p.end} * 8;
    std::size_t pastTheEnd = 0;
    for (;;) {
        p.notes.push_back(decoder.state());
        if (decoder.pastTheData() || p.notes.size() > scan.mcus + kMcusPastTheEnd) return;
        if (!last && p.notes.back().position >= endBits && ++pastTheEnd > kMcusPastTheEnd) return;
        if (!decoder.decode(nullptr)) p.unclean.push_back(p.notes.size() - 1);
    }
}

// The state of the real decode at a piece's note `from` on: it is MCU
// `mcu` of the scan, and its DC predictions are the piece's plus `offset`.
struct InStep {
    Piece* piece = nullptr;
    std::size_t from = 0;
    std::uint64_t mcu = 0;
    std::uint16_t offset[MAX_COMPS_IN_SCAN] = {};
};

JpegMcuState realState(const InStep& s, std::size_t note) {
    JpegMcuState state = s.piece->notes[note];
    for (int c = 0; c < MAX_COMPS_IN_SCAN; ++c) state.dc[c] = static_cast<std::uint16_t>(state.dc[c] + s.offset[c]);
    return state;
}

// Decodes on from the last note of a piece in step with the real decode,
// until its notes pass `position` or reach MCU `lastMcu` of the scan.
void decodeOn(const JpegHuffmanScan& scan, const InStep& s, std::uint64_t position, std::uint64_t lastMcu) {
    Piece& p = *s.piece;
    const std::uint64_t mcu = s.mcu + (p.notes.size() - 1 - s.from);
    const unsigned interval = scan.restartInterval;
    JpegHuffmanDecoder decoder(scan, p.notes.back(), interval ? static_cast<unsigned>(mcu % interval) : 0,
                               interval ? static_cast<unsigned>(mcu / interval % 8) : 0);
    for (std::uint64_t at = mcu; at < lastMcu && p.notes.back().position <= position && !decoder.pastTheData(); ++at) {
        if (!decoder.decode(nullptr)) p.unclean.push_back(p.notes.size() - 1);
        p.notes.push_back(decoder.state());
    }
}

// The first note of `next` where an MCU of the real decode starts too, and
// that MCU's note in the piece in step; false when there is none.
bool meet(const InStep& s, const Piece& next, std::size_t& a, std::size_t& b) {
    const std::vector<JpegMcuState>& mine = s.piece->notes;
    a = s.from;
    b = 0;
    while (a < mine.size() && b < next.notes.size()) {
        if (mine[a].position == next.notes[b].position) return true;
        if (mine[a].position < next.notes[b].position)
            ++a;
        else
            ++b;
    }
    return false;
}

// Follows the real decode from piece to piece: the stretches of notes that
// are its MCUs, in order. Empty when the data is not clean.
std::vector<InStep> followTheScan(const JpegHuffmanScan& scan, std::vector<Piece>& pieces) {
    std::vector<InStep> steps;
    InStep s{.piece = &pieces.front()};
    // MCUs of the real decode that the piece in step has noted.
    const auto inStep = [&] { return s.mcu + (s.piece->notes.size() - 1 - s.from); };
    for (std::size_t i = 1; i < pieces.size() && inStep() < scan.mcus; ++i) {
        Piece& next = pieces[i];
        if (next.notes.empty()) continue;
        std::size_t a = 0, b = 0;
        if (!meet(s, next, a, b)) {
            // Read on from the piece in step up to past the next one's notes.
            decodeOn(scan, s, next.notes.back().position, scan.mcus);
            if (!meet(s, next, a, b)) continue;  // never in step: its MCUs are the piece before's
        }
        // A piece past the scan's data (a file can go on after it) is not
        // needed.
        if (s.mcu + (a - s.from) >= scan.mcus) break;
        if (!s.piece->cleanBetween(s.from, a)) return {};
        steps.push_back(s);
        InStep t{.piece = &next, .from = b, .mcu = s.mcu + (a - s.from)};
        const JpegMcuState there = realState(s, a);
        for (int c = 0; c < MAX_COMPS_IN_SCAN; ++c)
            t.offset[c] = static_cast<std::uint16_t>(there.dc[c] - next.notes[b].dc[c]);
        s = t;
    }
    // The last stretch runs to the end of the scan, and a note after it.
    const std::size_t lastNote = s.from + static_cast<std::size_t>(scan.mcus - s.mcu);
    if (s.piece->notes.size() <= lastNote) decodeOn(scan, s, ~std::uint64_t{0}, scan.mcus);
    if (s.piece->notes.size() <= lastNote || !s.piece->cleanBetween(s.from, lastNote)) return {};
    steps.push_back(s);
    return steps;
}

}  // namespace

std::uint64_t jpegScanMapBytes(const JpegHuffmanScan& scan) {
    // The notes, with room for the pieces' reading past their ends and for
    // vectors grown by doubling.
    return 2 * (scan.mcus + 4096) * sizeof(JpegMcuState);
}

std::optional<JpegScanMap> mapJpegScan(const JpegHuffmanScan& scan, const std::vector<std::uint64_t>& wanted,
                                       int threads, int pieceCount, WorkProgress* progress) {
    const std::size_t bytes = scan.file.size() - scan.dataStart;
    const int count = pieceCount > 0
        ? pieceCount
        : std::max(1,
                   static_cast<int>(std::min<std::size_t>(
                       static_cast<std::size_t>(std::max(threads, 1)) * kPiecesPerThread, bytes / kLeastPieceBytes)));
    std::vector<Piece> pieces = cutPieces(scan, count);
    const bool finished = runJpegTasks(
        count, threads, [&](int i) { decodePiece(scan, pieces[static_cast<std::size_t>(i)], i + 1 == count); },
        [&](int done) {
            return progressContinues(progress, static_cast<std::uint64_t>(done), static_cast<std::uint64_t>(count));
        });
    if (!finished) throw WorkCancelled();

    const std::vector<InStep> steps = followTheScan(scan, pieces);
    if (steps.empty()) return std::nullopt;
    JpegScanMap map;
    map.states.reserve(wanted.size());
    std::size_t step = 0;
    for (const std::uint64_t mcu : wanted) {
        while (step + 1 < steps.size() && steps[step + 1].mcu <= mcu) ++step;
        const InStep& s = steps[step];
        map.states.push_back(realState(s, s.from + static_cast<std::size_t>(mcu - s.mcu)));
    }
    return map;
}
