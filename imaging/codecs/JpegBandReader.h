#pragma once
// A single-scan JPEG file decoded on several threads with the same pixels as
// the library's serial decode, its entropy decoding on the calling thread:
// the way for few threads, and for data that JpegMappedReader.h leaves to
// the library. The calling thread decodes the scan block row by block row
// into a small pool of coefficient rows, with the program's own Huffman
// decoder where the data is clean for it (JpegHuffman.h, the quicker) and
// with the library's otherwise. Each band of a few block rows, once decoded,
// goes to the global thread pool, where a decompressor of its own
// (JpegBandDecoder.h) turns it into pixel rows; the calling thread takes
// bands itself when the pool is busy or the pool of rows is used up. The
// rows in flight are bounded by what the open may cost besides the picture.
#include "imaging/Bitmap.h"
#include "imaging/codecs/JpegDecoder.h"

#include <cstdint>
#include <span>

class WorkProgress;

struct JpegBandOptions {
    int threads = 0;  // threads at work, the calling one included; 0: the global pool's maximum
    int bandRows = 0;  // block rows a band writes; 0: chosen for the picture
    std::uint64_t fileBytes = 0;  // the file's size, held in memory while it decodes
    int scanPieces = 0;  // pieces a scan is mapped in (JpegScanMap.h); 0: chosen for the file
    bool ownEntropy = true;  // the program's own Huffman decoder before the library's, where it can
};

// Decodes every row of the picture whose decoder d has started
// (jpeg_start_decompress), a single-scan file with colour output, into
// picture, made for the decoder's output size. False when bands do not pay
// (one thread, a picture of one band) or the memory for them is not
// available: the caller then decodes serially (nothing of the decoder's data
// has been read; rows written may be anything). Fails as the serial decode
// would, with WorkCancelled once progress asks to stop.
bool readJpegInBands(JpegDecoder& d, std::span<const std::uint8_t> file, Bitmap& picture, WorkProgress* progress,
                     const JpegBandOptions& options);

// Whether the file whose decoder has read its header can be read in bands:
// a single scan, and colours straight from the library (greyscale and 8-bit
// screens dither, which carries each row's errors into the next).
bool jpegFitsBands(JpegDecoder& d);
