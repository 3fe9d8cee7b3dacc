#pragma once
// Where the MCUs of a sequential Huffman-coded scan start, found by decoding
// the scan once, in pieces on several threads, without keeping a single
// coefficient: then each band of the picture can be decoded from its first
// MCU on its own thread (JpegParallelReader.h).
//
// A piece of the data cut at an arbitrary byte does not say where its first
// MCU starts, or which block of an MCU comes next. Its decoder starts there
// anyway, as if an MCU started at that byte, and notes where each of its
// MCUs starts. Huffman codes find their way back: after a few MCUs the
// guessed MCUs start where the real ones do (at the same bit), and from
// there on the two decodes are one, but for DC predictions that differ by a
// constant. The decoder of the piece before reads on past its end and meets
// one of those starts; that fixes which MCU it is and the DC offset. A piece
// whose decoder never meets the real MCUs (a flat picture can keep it out
// of step) is decoded again from the piece before, on the calling thread.
// With restart markers no guess is needed: each piece starts after one.
#include "imaging/codecs/JpegHuffman.h"

#include <cstdint>
#include <optional>
#include <vector>

class WorkProgress;

struct JpegScanMap {
    // The state at the start of each MCU asked for, in the order asked;
    // asking for the scan's MCU count gives where the data ends.
    std::vector<JpegMcuState> states;
};

// What mapping a scan holds besides the picture: its notes, 16 bytes an MCU.
std::uint64_t jpegScanMapBytes(const JpegHuffmanScan& scan);

// Maps the scan on up to `threads` threads, in `pieceCount` pieces (0: a few a
// thread, none very small), and gives the states at the MCUs in `wanted`
// (ascending, each at most scan.mcus). Nullopt when the data is not clean
// (JpegHuffman.h) up to its last MCU. Reports the pieces done to progress
// on the calling thread, and throws WorkCancelled once it asks to stop.
std::optional<JpegScanMap> mapJpegScan(const JpegHuffmanScan& scan, const std::vector<std::uint64_t>& wanted,
                                       int threads, int pieceCount, WorkProgress* progress);
