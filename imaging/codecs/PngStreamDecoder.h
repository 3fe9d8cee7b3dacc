#pragma once
// Decoding a pasted PNG file while its bytes still arrive: a transfer hands
// each piece to feed() as it comes, and finish() gives the picture once the
// last piece is in. An 8-bit colour file (what other programs put on the
// clipboard) is inflated, unfiltered and converted on the decoder's own
// threads as its bytes arrive, so that little is left to do when the
// transfer ends; any other file, or one the fast way finds a fault in, is
// decoded by libpng in finish(). Either way the picture, the message of a
// failure and the limits are those of readPng on the same bytes.
//
// Thread rules:
// - feed(), finish() and the destructor are called from one thread at a
//   time (the owner's, usually the thread that receives the transfer),
//   never at once.
// - The decoder's own threads read only the bytes already fed (each piece is
//   copied in), never call back into the owner, and are stopped and joined
//   by finish() and by the destructor, which therefore return within a row's
//   decoding and never wait for more bytes.
// - The WorkProgress is reported to from finish() only, on the owner's thread
//   (the rows done so far, polled); a cancel through it, from any thread,
//   stops the decoding threads within a row, and feed() and finish() then
//   throw WorkCancelled.
// - The bytes fed are held until the decoder is destroyed: with the picture
//   they are what a paste holds anyway.
#include "imaging/Bitmap.h"
#include "imaging/WorkProgress.h"

#include <cstdint>
#include <memory>
#include <span>

class PngStreamDecoder {
public:
    // `threads`: as for readPng (0: as many as pay).
    explicit PngStreamDecoder(WorkProgress* progress = nullptr, int threads = 0);
    ~PngStreamDecoder();
    PngStreamDecoder(const PngStreamDecoder&) = delete;
    PngStreamDecoder& operator=(const PngStreamDecoder&) = delete;

    // The next bytes of the file, copied. Fails with "Out of system
    // resources" when the copy does not fit, or with the failure the decode
    // has already met for sure (a picture too large for memory); throws
    // WorkCancelled once the work was cancelled.
    void feed(std::span<const std::uint8_t> bytes);

    // The file has ended: waits for the decode, reporting its progress, and
    // gives the picture, or fails as readPng fails on the same bytes. Called
    // once; nothing may be fed after it.
    Bitmap finish();

private:
    class Bytes;
    class Work;
    std::unique_ptr<Bytes> bytes_;
    std::unique_ptr<Work> work_;
    WorkProgress* progress_;
    int threads_;
};
