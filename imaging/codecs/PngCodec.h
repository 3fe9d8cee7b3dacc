#pragma once
// PNG files: a reader for pasted pictures (libpng, and a faster way of its
// own for the usual 8-bit colour files), and a writer of 8-bit RGB files,
// made in parallel across the cores, for the picture that other programs
// read from the clipboard.
#include "imaging/Bitmap.h"
#include "imaging/WorkProgress.h"

#include <QByteArray>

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
// 8-bit colour files, the kind other programs put on the clipboard, are
// decoded on up to `threads` threads, the calling one included (0: as many
// as pay); PngStreamDecoder.h decodes one while its bytes arrive.
Bitmap readPng(std::span<const std::uint8_t> file, WorkProgress* progress = nullptr, int threads = 0);

// The bytes of an 8-bit RGB PNG file of the picture; an empty bitmap gives no
// bytes. The rows are compressed in bands on up to `threads` threads (0: one
// a core): the calling thread and tasks on Qt's global thread pool, as many
// as find a free thread there (none is needed: a call from a pool task never
// waits for the pool). Progress is reported from the calling thread, and a
// cancel stops every task before WorkCancelled is thrown; no task goes on
// after the call returns. Fails with "Out of system resources" when the
// memory check refuses the output or the bands. The threads read the
// picture's rows at the same time, so nothing may write to it meanwhile:
// give it a copy (which shares the rows, at no cost).
QByteArray writePng(const Bitmap& picture, WorkProgress* progress = nullptr, int threads = 0);
