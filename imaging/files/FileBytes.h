#pragma once
// Whole files in and out of memory.
#include "imaging/WorkProgress.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// Leaves bytes that a vector grows by unset: a file's buffer is about to be
// overwritten by the read, and setting it first would touch a picture-sized
// block twice.
template <typename T>
struct UnsetOnGrowth : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetOnGrowth<U>;
    };
    UnsetOnGrowth() = default;
    template <typename U>
    UnsetOnGrowth(const UnsetOnGrowth<U>&) noexcept {}
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// A whole file's bytes.
using FileContents = std::vector<std::uint8_t, UnsetOnGrowth<std::uint8_t>>;

// The whole file; fails with "Cannot open file <name>", with the
// not-a-regular-file message for a FIFO, socket, device or folder (refused
// without blocking, before anything is read), and with "Out of system
// resources" beyond maxBytes (by default as much as the largest bitmap holds)
// or beyond the memory the process can get. Reports its progress.
FileContents ReadWholeFile(const QString& fileName, WorkProgress* progress = nullptr);
FileContents ReadWholeFile(const QString& fileName, qint64 maxBytes, WorkProgress* progress = nullptr);

// Writes the bytes as the file's new content, replacing it only once all of
// them are on disk, so that a failed save leaves an existing file as it was.
// Fails with "Cannot create file <name>" when the file cannot be created and
// with "Stream write error" when the bytes cannot all be written. Reports its
// progress; when cancelled, an existing file stays as it was.
void WriteWholeFile(const QString& fileName, std::span<const std::uint8_t> bytes, WorkProgress* progress = nullptr);
