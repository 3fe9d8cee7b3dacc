#pragma once
// Files in and out: whole in memory, or piece by piece through a codec's
// byte source and sink.
#include "imaging/WorkProgress.h"
#include "imaging/codecs/ByteStreams.h"
#include "imaging/platform/FileAccess.h"
#include "imaging/platform/SystemMemory.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

// Leaves bytes that a vector grows by unset: a file's buffer is about to be
// overwritten by the read, and setting it first would touch a picture-sized
// block twice. Its storage is a picture's (platform/SystemMemory.h), on huge
// pages where the system offers them: fresh memory costs a page fault every
// 4 KiB otherwise, more than reading the file into it.
template <typename T>
struct UnsetOnGrowth : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnsetOnGrowth<U>;
    };
    UnsetOnGrowth() = default;
    template <typename U>
    UnsetOnGrowth(const UnsetOnGrowth<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        auto* block = allocatePixelBlock(n * sizeof(T));
        if (!block) throw std::bad_alloc();
        return reinterpret_cast<T*>(block);
    }
    void deallocate(T* p, std::size_t) noexcept { freePixelBlock(reinterpret_cast<std::uint8_t*>(p)); }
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

    std::uint64_t size() const override { return size_; }
    std::uint64_t readInto(std::uint64_t offset, std::size_t length, std::span<std::uint8_t* const> places) override;

private:
    FileReader file_;
    std::uint64_t size_ = 0;
};

// The whole file; fails as ReadableFile does, and with "Out of system
// resources" beyond the memory the process can get. Reports its progress.
FileContents readWholeFile(const QString& fileName, WorkProgress* progress = nullptr);
FileContents readWholeFile(const QString& fileName, qint64 maxBytes, WorkProgress* progress = nullptr);

// Writes the file's new content, which `write` hands to the sink it is given,
// replacing the file only once all of it is on disk, so that a failed save
// leaves an existing file as it was: the bytes go to a temporary file beside
// it, which is synced, renamed over the file, and then the folder is synced so
// that the new name lasts too. A file that is not a regular one (a device, a
// FIFO) is written directly. Fails with "Cannot create file <name>" when the
// file cannot be created and with "Stream write error" when the bytes cannot
// all be written and synced. Whatever `write` throws (WorkCancelled, when the
// user cancels) leaves an existing file as it was too.
//
// The folder is synced after the rename, when the new file is already in
// place: from then on the save has succeeded, and says so. Where the file
// system cannot sync folders, or the folder cannot be opened for reading,
// there is nothing more to do. Any other failure of the folder's sync (an
// I/O error) means only that the new name may not survive a power cut: a
// failed save would tell the user the old file is still there, which it is
// not, so the save counts as done and a line on the program's error output
// says what happened.
void writeFileSafely(const QString& fileName, const std::function<void(ByteSink&)>& write);

// Writes the bytes as the file's new content as writeFileSafely does.
// Reports its progress; when cancelled, an existing file stays as it was.
void writeWholeFile(const QString& fileName, std::span<const std::uint8_t> bytes, WorkProgress* progress = nullptr);
