#include "imaging/files/FileBytes.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/WorkProgress.h"
#include "imaging/files/FileNames.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// The largest file read into memory: as large as the largest bitmap.
constexpr qint64 kMaxFileBytes = qint64{3} << 30;
constexpr std::size_t kChunk = std::size_t{4} << 20;
// Pieces handed to one vectored read or write: the usual IOV_MAX.
constexpr std::size_t kMostPieces = 1024;

// Closes a file descriptor when it goes out of scope.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() { ::close(fd); }
};

// Messages name the file with its full path, also when given a relative one.
[[noreturn]] void Fail(ErrorKind kind, const QString& fileName) {
    throw Error(kind, QFileInfo(fileName).absoluteFilePath());
}

// Writes to an open file descriptor, each call's pieces with as few system
// calls as the system allows (one for up to kMostPieces pieces).
class DescriptorSink : public ByteSink {
public:
    explicit DescriptorSink(int fd) : fd_(fd) {}

    void Write(std::span<const std::span<const std::uint8_t>> pieces) override {
        std::array<iovec, kMostPieces> vectors;
        std::size_t next = 0;  // the first piece not all written
        std::size_t skip = 0;  // its bytes already written
        for (;;) {
            while (next < pieces.size() && skip == pieces[next].size()) ++next, skip = 0;
            if (next == pieces.size()) return;
            std::size_t count = 0;
            for (std::size_t i = next; i < pieces.size() && count < vectors.size(); ++i) {
                const std::size_t from = i == next ? skip : 0;
                vectors[count++] = {const_cast<std::uint8_t*>(pieces[i].data() + from), pieces[i].size() - from};
            }
            const ssize_t written = ::writev(fd_, vectors.data(), static_cast<int>(count));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) throw Error(ErrorKind::StreamWrite);
            for (auto left = static_cast<std::size_t>(written); left > 0;) {
                const std::size_t step = std::min(left, pieces[next].size() - skip);
                skip += step;
                left -= step;
                if (skip == pieces[next].size()) ++next, skip = 0;
            }
        }
    }

private:
    int fd_;
};

// Syncs the folder that holds the saved file, so that its new name is on
// disk too. What is ignored and what is reported: see WriteFileSafely.
void SyncFolderOf(const QString& fileName) {
    // A save through a symbolic link replaced the file that the link names,
    // in that file's folder.
    QString saved = QFileInfo(fileName).canonicalFilePath();
    if (saved.isEmpty()) saved = QFileInfo(fileName).absoluteFilePath();
    const QByteArray folder = FileNameBytes(QFileInfo(saved).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    const FileDescriptor closer{fd};
    int result;
    do result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    if (result != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) throw Error(ErrorKind::StreamWrite);
}

}  // namespace

ReadableFile::ReadableFile(const QString& fileName) : ReadableFile(fileName, kMaxFileBytes) {}

ReadableFile::ReadableFile(const QString& fileName, qint64 maxBytes) {
    // Opened without blocking and checked before anything is read: a FIFO
    // would block a plain open until some writer came, and a device or a
    // socket has no end to read to.
    const QByteArray path = FileNameBytes(fileName);
    fd_ = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) Fail(ErrorKind::CannotOpenFile, fileName);
    struct stat info {};
    try {
        if (::fstat(fd_, &info) != 0) Fail(ErrorKind::CannotOpenFile, fileName);
        if (!S_ISREG(info.st_mode)) Fail(ErrorKind::NotARegularFile, fileName);
        if (info.st_size > maxBytes) throw Error(ErrorKind::OutOfResources);
    } catch (...) {
        ::close(fd_);
        throw;
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
}

ReadableFile::~ReadableFile() { ::close(fd_); }

std::uint64_t ReadableFile::ReadInto(std::uint64_t offset, std::size_t length, std::span<std::uint8_t* const> places) {
    // Bytes that a writer appends after the file was opened are not read.
    const std::uint64_t wanted = offset < size_ ? std::min<std::uint64_t>(size_ - offset, length * places.size()) : 0;
    std::array<iovec, kMostPieces> vectors;
    std::uint64_t done = 0;
    while (done < wanted) {
        // Vectors for the bytes from `done` on; places that follow each
        // other in memory (the rows of a top-down picture) make one.
        std::size_t count = 0;
        for (std::uint64_t at = done; at < wanted && count < vectors.size();) {
            const std::size_t within = static_cast<std::size_t>(at % length);
            std::uint8_t* const start = places[static_cast<std::size_t>(at / length)] + within;
            const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(length - within, wanted - at));
            iovec* const last = count > 0 ? &vectors[count - 1] : nullptr;
            if (last && static_cast<std::uint8_t*>(last->iov_base) + last->iov_len == start)
                last->iov_len += size;
            else
                vectors[count++] = {start, size};
            at += size;
        }
        const ssize_t got = ::preadv(fd_, vectors.data(), static_cast<int>(count), static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Error(ErrorKind::StreamRead);
        if (got == 0) break;  // the file shrank: it ends where it now ends
        done += static_cast<std::uint64_t>(got);
    }
    return done;
}

FileContents ReadWholeFile(const QString& fileName, WorkProgress* progress) {
    return ReadWholeFile(fileName, kMaxFileBytes, progress);
}

FileContents ReadWholeFile(const QString& fileName, qint64 maxBytes, WorkProgress* progress) {
    ReadableFile file(fileName, maxBytes);
    const auto size = static_cast<std::size_t>(file.Size());
    EnsureMemoryFor(size);
    FileContents bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        throw Error(ErrorKind::OutOfResources);
    }
    // In chunks, so that a long read reports how far it got and can be
    // cancelled.
    std::size_t have = 0;
    while (have < size) {
        std::uint8_t* const place = bytes.data() + have;
        const std::size_t wanted = std::min(kChunk, size - have);
        const auto got = static_cast<std::size_t>(file.ReadInto(have, wanted, {&place, 1}));
        have += got;
        if (got < wanted) break;
        ReportProgress(progress, have, size);
    }
    bytes.resize(have);
    return bytes;
}

void WriteFileSafely(const QString& fileName, const std::function<void(ByteSink&)>& write) {
    // A file that is not a regular one (a device such as /dev/null or a
    // pipe) cannot be replaced atomically and has no content to protect:
    // write it directly.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        // Opened without blocking, so that a FIFO that nobody reads fails
        // instead of hanging the window; written blocking again after.
        const int fd = ::open(FileNameBytes(fileName).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) Fail(ErrorKind::CannotCreateFile, fileName);
        const FileDescriptor closer{fd};
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) Fail(ErrorKind::CannotCreateFile, fileName);
        DescriptorSink sink(fd);
        write(sink);
        return;
    }
    // Everything else goes to a temporary file that replaces the target only
    // once every byte is on disk: a failed save leaves an existing file as it
    // was. Written through the descriptor, so that each write reports its own
    // failure: QSaveFile would rename the temporary file over the target
    // even when flushing its buffer fails (a small file on a full disk), and
    // it ignores the result of its own sync. The file is synced here, and
    // checked, before it replaces the target. On failure, and when `write`
    // throws, the temporary file goes with the QSaveFile.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) Fail(ErrorKind::CannotCreateFile, fileName);
    DescriptorSink sink(file.handle());
    write(sink);
    if (::fsync(file.handle()) != 0 || !file.commit()) throw Error(ErrorKind::StreamWrite);
    SyncFolderOf(fileName);
}

void WriteWholeFile(const QString& fileName, std::span<const std::uint8_t> bytes, WorkProgress* progress) {
    WriteFileSafely(fileName, [&](ByteSink& sink) {
        // In chunks, so that a long write reports how far it got and can be
        // cancelled.
        for (std::size_t done = 0; done < bytes.size();) {
            const std::span<const std::uint8_t> chunk = bytes.subspan(done, std::min(kChunk, bytes.size() - done));
            sink.Write({&chunk, 1});
            done += chunk.size();
            ReportProgress(progress, done, bytes.size());
        }
    });
}
