#pragma once
// BMP files: our own reader (the common forms, from OS/2 core headers to
// version 5 headers, palettes, bit fields and run-length data) and a writer of
// plain 24-bit files.
#include "imaging/Bitmap.h"
#include "imaging/WorkProgress.h"
#include "imaging/codecs/ByteStreams.h"

#include <cstdint>
#include <span>
#include <vector>

// Decodes a whole BMP file, read from the source piece by piece: the headers
// first, then the pixels straight into the picture. A source of 0 bytes is no
// picture. Fails with "Bitmap image is not valid", "Stream read error" or "Out
// of system resources".
Bitmap readBmp(ByteSource& file, WorkProgress* progress = nullptr);

// The same for a file's bytes in memory.
Bitmap readBmp(std::span<const std::uint8_t> file, WorkProgress* progress = nullptr);

// The size of the headers a 24-bit BMP file starts with.
inline constexpr std::size_t kBmpHeadersSize = 54;

// Hands the bytes of a 24-bit BMP file of the picture to the sink: 54 bytes
// of headers, then the rows from the bottom up, each padded with zeros to 4
// bytes, in bands taken from the picture as they are. Fails with "Stream
// write error" for a picture too large for the format's 32-bit sizes.
void writeBmp(const Bitmap& picture, ByteSink& file, WorkProgress* progress = nullptr);

// The same bytes in memory.
std::vector<std::uint8_t> writeBmp(const Bitmap& picture, WorkProgress* progress = nullptr);

// The same bytes a piece at a time, for a transfer that never holds them
// whole: their number, and those from `offset` on copied into `into`
// (clipped to the end).
std::uint64_t bmpFileSize(const Bitmap& picture);
void copyBmpBytes(const Bitmap& picture, std::uint64_t offset, std::span<std::uint8_t> into);
