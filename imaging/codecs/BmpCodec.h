#pragma once
// BMP files: our own reader (the common forms, from OS/2 core headers to
// version 5 headers, palettes, bit fields and run-length data) and a writer of
// plain 24-bit files.
#include "imaging/Bitmap.h"
#include "imaging/WorkProgress.h"

#include <cstdint>
#include <span>
#include <vector>

// Decodes a whole BMP file. A file of 0 bytes gives an empty bitmap. Fails with
// "Bitmap image is not valid", "Stream read error" or "Out of system resources".
Bitmap ReadBmp(std::span<const std::uint8_t> file, WorkProgress* progress = nullptr);

// The bytes of a 24-bit BMP file of the picture: 54 bytes of headers, then the
// rows from the bottom up, each padded with zeros to 4 bytes.
std::vector<std::uint8_t> WriteBmp(const Bitmap& picture, WorkProgress* progress = nullptr);
