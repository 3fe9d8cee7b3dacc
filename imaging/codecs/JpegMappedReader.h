#pragma once
// A sequential Huffman-coded single-scan JPEG file decoded on every thread,
// entropy decoding included, with the same pixels as the library's serial
// decode: the scan is mapped first (JpegScanMap.h: where each band's first
// MCU starts, found on all threads at once), then each band is decoded on
// its own, from its first MCU to its last pixel row, by a Huffman decoder
// of the program's own (JpegHuffman.h) feeding a band decompressor
// (JpegBandDecoder.h). Files whose data is not clean are left to the
// library's own decoding, which is what its warnings are about.
#include "imaging/Bitmap.h"
#include "imaging/codecs/JpegBandReader.h"
#include "imaging/codecs/JpegDecoder.h"

#include <cstdint>
#include <span>

class WorkProgress;

enum class JpegMapping {
    Decoded,
    // The file is not sequential Huffman-coded, mapping does not pay (fewer
    // than 4 threads, one band) or its memory is not available.
    Declined,
    NotClean,  // the data is not clean for the program's Huffman decoder
};

// Decodes every row of the picture whose decoder d has started, a file that
// fits bands (jpegFitsBands), into picture, made for the decoder's output
// size, and reads the file on to its end (finishJpegScanAt). When it does
// not, nothing of the decoder's data has been read, and rows written may be
// anything. Fails as the serial decode would, with WorkCancelled once
// progress asks to stop.
JpegMapping readJpegMapped(JpegDecoder& d, std::span<const std::uint8_t> file, Bitmap& picture, WorkProgress* progress,
                           const JpegBandOptions& options);
