#pragma once
// PNG files through libpng.
#include "imaging/Bitmap.h"
#include "imaging/WorkProgress.h"

#include <cstdint>
#include <span>

// Decodes a whole PNG file straight into a 24-bit bitmap, with the pixels a
// paste has always shown: Qt's reading of the file, partly or fully
// transparent pixels over white. Every colour type and bit depth, palettes,
// transparency and interlacing. Fails with "Out of system resources" when the
// picture is too large to hold (checked before anything picture-sized is
// allocated) and "Unsupported clipboard format" for bytes that are no PNG
// file, or a damaged or cut short one (where Qt failed too: like Qt, it
// reads a file that lacks only its last CRC). Reports its progress row by row.
Bitmap ReadPng(std::span<const std::uint8_t> file, WorkProgress* progress = nullptr);
