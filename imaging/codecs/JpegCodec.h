#pragma once
// JPEG files through libjpeg, with fixed decoder and encoder settings so that
// the pixels read and the bytes written are exactly reproducible.
#include "imaging/Bitmap.h"
#include "imaging/WorkProgress.h"

#include <cstdint>
#include <span>
#include <vector>

// Decodes a whole JPEG file into a 24-bit bitmap. screenBitsPerPixel is the
// depth of the screen at program start: at 8 or fewer, colour pictures are
// reduced to 236 colours as such a screen would show them. Fails with
// "JPEG error #<code>", libjpeg's message code.
Bitmap readJpeg(std::span<const std::uint8_t> file, int screenBitsPerPixel = 24, WorkProgress* progress = nullptr);

// How many threads the reader may use, the calling one included (0: as many
// as the global thread pool has), and how many block rows each band of a
// picture decoded on several threads covers (0: chosen for the picture).
// The pixels are the same whatever these are.
struct JpegThreads {
    int threads = 0;
    int bandRows = 0;
};
Bitmap readJpeg(std::span<const std::uint8_t> file, int screenBitsPerPixel, WorkProgress* progress,
                const JpegThreads& threads);

// Encodes a 24-bit picture as a baseline JFIF file at the given quality.
std::vector<std::uint8_t> writeJpeg(const Bitmap& picture, int quality, WorkProgress* progress = nullptr);
