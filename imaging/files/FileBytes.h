#pragma once
// Files in and out: whole in memory, or piece by piece through a codec's
// byte source and sink.
#include "imaging/WorkProgress.h"
#include "imaging/codecs/ByteStreams.h"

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

// A regular file open for reading, read piece by piece. Opening fails with
// "Cannot open file <name>", with the not-a-regular-file message for a FIFO,
// socket, device or folder (refused without blocking, before anything is
// read), and with "Out of system resources" beyond maxBytes (by default as
// much as the largest bitmap holds). Its size is the one the file had when
// it was opened: reading stops there.
class ReadableFile : public ByteSource {
public:
    explicit ReadableFile(const QString& fileName);
    ReadableFile(const QString& fileName, qint64 maxBytes);
    ~ReadableFile() override;
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    std::uint64_t Size() const override { return size_; }
    std::uint64_t ReadInto(std::uint64_t offset, std::size_t length, std::span<std::uint8_t* const> places) override;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The whole file; fails as ReadableFile does, and with "Out of system
// resources" beyond the memory the process can get. Reports its progress.
FileContents ReadWholeFile(const QString& fileName, WorkProgress* progress = nullptr);
FileContents ReadWholeFile(const QString& fileName, qint64 maxBytes, WorkProgress* progress = nullptr);

// Writes the bytes as the file's new content, replacing it only once all of
// them are on disk, so that a failed save leaves an existing file as it was.
// Fails with "Cannot create file <name>" when the file cannot be created and
// with "Stream write error" when the bytes cannot all be written. Reports its
// progress; when cancelled, an existing file stays as it was.
void WriteWholeFile(const QString& fileName, std::span<const std::uint8_t> bytes, WorkProgress* progress = nullptr);
