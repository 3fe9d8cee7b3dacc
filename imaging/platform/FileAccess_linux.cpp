/*
 * Linux file access over raw descriptors. FileReader opens without blocking, checks with fstat and
 * reads with preadv at explicit offsets. FileWriter writes with writev, either through a
 * descriptor borrowed from a Qt device or through one it opens itself for a special file. Calls
 * interrupted by a signal are retried, and the same fsync loop serves FileWriter::sync and
 * syncFolder.
 */
#include "imaging/platform/FileAccess.h"

#include <QFileDevice>

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

struct FileReader::Handle {
    int fd = -1;
    std::uint64_t size = 0;
    ~Handle() {
        if (fd >= 0) ::close(fd);
    }
};

FileReader::FileReader() : handle_(std::make_unique<Handle>()) {}

FileReader::~FileReader() = default;

FileReader::Opened FileReader::open(const QByteArray& path) {
    // Opened without blocking and checked before anything is read: a FIFO
    // would block a plain open until some writer came, and a device or a
    // socket has no end to read to.
    handle_->fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (handle_->fd < 0) return Opened::Failed;
    struct stat info {};
    // On a failed fstat or a non-regular file the descriptor stays in the handle and is closed
    // when the reader is destroyed.
    if (::fstat(handle_->fd, &info) != 0) return Opened::Failed;
    if (!S_ISREG(info.st_mode)) return Opened::NotARegularFile;
    handle_->size = static_cast<std::uint64_t>(info.st_size);
    return Opened::Yes;
}

std::uint64_t FileReader::size() const { return handle_->size; }

std::int64_t FileReader::readAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces) {
    std::array<iovec, kMostPiecesPerCall> vectors;
    // Pieces past kMostPiecesPerCall are left out; the caller sees that through a count smaller
    // than it asked for.
    const std::size_t count = std::min(pieces.size(), vectors.size());
    for (std::size_t i = 0; i < count; ++i) vectors[i] = {pieces[i].data(), pieces[i].size()};
    for (;;) {
        // preadv reads at the given offset without moving the descriptor's position, so each call
        // stands on its own, whatever was read before.
        const ssize_t got = ::preadv(handle_->fd, vectors.data(), static_cast<int>(count), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

struct FileWriter::Handle {
    int fd = -1;
    // False for a descriptor borrowed from a Qt device, which its owner closes.
    bool owned = false;
    ~Handle() {
        if (owned && fd >= 0) ::close(fd);
    }
};

FileWriter::FileWriter(QFileDevice& file) : handle_(std::make_unique<Handle>(Handle{file.handle(), false})) {}

FileWriter::FileWriter(const QByteArray& specialFilePath) : handle_(std::make_unique<Handle>()) {
    // Opened without blocking, so that a FIFO that nobody reads fails
    // instead of hanging the window; written blocking again after.
    const int fd = ::open(specialFilePath.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    // Clears O_NONBLOCK and keeps the other status flags; if that fails the descriptor is closed
    // and isOpen stays false.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return;
    }
    handle_->fd = fd;
    handle_->owned = true;
}

FileWriter::~FileWriter() = default;

bool FileWriter::isOpen() const { return handle_->fd >= 0; }

std::int64_t FileWriter::writeSome(std::span<const std::span<const std::uint8_t>> pieces) {
    std::array<iovec, kMostPiecesPerCall> vectors;
    const std::size_t count = std::min(pieces.size(), vectors.size());
    for (std::size_t i = 0; i < count; ++i)
        vectors[i] = {const_cast<std::uint8_t*>(pieces[i].data()), pieces[i].size()};
    for (;;) {
        const ssize_t written = ::writev(handle_->fd, vectors.data(), static_cast<int>(count));
        if (written < 0 && errno == EINTR) continue;
        return written;
    }
}

namespace {

// fsync, again when a signal interrupted it: 0, or the error number.
int syncDescriptor(int fd) {
    for (;;) {
        if (::fsync(fd) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

bool FileWriter::sync() { return syncDescriptor(handle_->fd) == 0; }

int syncFolder(const QByteArray& folderPath) {
    const int fd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int error = syncDescriptor(fd);
    ::close(fd);
    // These errors mean the file system cannot sync a folder, which counts as nothing to do.
    return error == EINVAL || error == EROFS || error == ENOTSUP ? 0 : error;
}

bool isFolder(const QByteArray& path) {
    struct stat info {};
    // stat, not lstat, so a symbolic link to a folder counts as a folder.
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}
