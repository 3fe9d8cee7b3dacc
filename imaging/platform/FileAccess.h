#pragma once
// What the program's file code needs of the system beyond Qt's files. On
// Linux, through the system calls: a file to read is opened without blocking
// (a FIFO would block a plain open until some writer came) and refused unless
// it is a regular file before anything is read; many pieces go in or out
// with one call; a save is synced to disk, and so is the folder that names
// it. The plain platform layer goes through Qt's files: it looks at what a
// name is before opening it, reads and writes a piece at a time, and cannot
// sync (a sync only flushes Qt's buffers). A file is named by the bytes the
// system knows it by: on Linux the path's bytes, any but NUL, UTF-8 or not;
// the plain layer reads them as UTF-8.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class QFileDevice;

// The most pieces that one read or write takes (Linux's IOV_MAX).
inline constexpr std::size_t kMostPiecesPerCall = 1024;

// A file open for reading, closed when destroyed.
class FileReader {
public:
    enum class Opened { Yes, Failed, NotARegularFile };

    FileReader();
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens the file without blocking; a FIFO, socket, device or folder is
    // refused before anything is read.
    Opened open(const QByteArray& path);
    // The file's size when it was opened.
    std::uint64_t size() const;
    // Reads from `offset` on into the pieces in turn (at most
    // kMostPiecesPerCall), with one call where the system allows: how many
    // bytes it read, which may be fewer than asked (0 where the file ends),
    // or −1 when the read failed.
    std::int64_t readAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// A file open for writing.
class FileWriter {
public:
    // Writes through a file that Qt opened unbuffered (a QSaveFile's
    // temporary file), which stays open.
    explicit FileWriter(QFileDevice& file);
    // Opens a file that is not a regular one (a device, a FIFO) to write it
    // directly, closed when destroyed: a FIFO that nobody reads fails at once
    // instead of blocking, and is written blocking once open.
    explicit FileWriter(const QByteArray& specialFilePath);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    bool isOpen() const;
    // Writes the pieces in turn (at most kMostPiecesPerCall), with one call
    // where the system allows: how many bytes it wrote, which may be fewer
    // than all, or −1 when the write failed.
    std::int64_t writeSome(std::span<const std::span<const std::uint8_t>> pieces);
    // Puts what was written on disk (retried when a signal interrupts it);
    // false when that failed.
    bool sync();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// Puts the folder's entries on disk, so that a file's new name lasts: 0 when
// done, and also where there is nothing to do (the folder cannot be opened for
// reading, or its file system cannot sync folders); otherwise the system's
// error number.
int syncFolder(const QByteArray& folderPath);

// Whether the path names a folder (a symbolic link followed).
bool isFolder(const QByteArray& path);
