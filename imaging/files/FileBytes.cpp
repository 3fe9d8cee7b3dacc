#include "imaging/files/FileBytes.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/WorkProgress.h"
#include "imaging/files/FileNames.h"
#include "imaging/platform/FileAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <new>

namespace {

// The largest file read into memory: as large as the largest bitmap.
constexpr qint64 kMaxFileBytes = qint64{3} << 30;
constexpr std::size_t kChunk = std::size_t{4} << 20;

// Messages name the file with its full path, also when given a relative one.
[[noreturn]] void fail(ErrorKind kind, const QString& fileName) {
    throw Error(kind, QFileInfo(fileName).absoluteFilePath());
}

// Writes to an open file, each call's pieces with as few system calls as the
// system allows (one for up to kMostPiecesPerCall pieces).
class FileSink : public ByteSink {
public:
    explicit FileSink(FileWriter& file) : file_(file) {}

    void write(std::span<const std::span<const std::uint8_t>> pieces) override {
        std::array<std::span<const std::uint8_t>, kMostPiecesPerCall> vectors;
        std::size_t next = 0;  // the first piece not all written
        std::size_t skip = 0;  // its bytes already written
        for (;;) {
            while (next < pieces.size() && skip == pieces[next].size()) ++next, skip = 0;
            if (next == pieces.size()) return;
            std::size_t count = 0;
            for (std::size_t i = next; i < pieces.size() && count < vectors.size(); ++i) {
                const std::size_t from = i == next ? skip : 0;
                vectors[count++] = pieces[i].subspan(from);
            }
            const std::int64_t written = file_.writeSome({vectors.data(), count});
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
    FileWriter& file_;
};

// Syncs the folder that holds the saved file, so that its new name is on
// disk too. The new file is in place by then, whatever happens here: a
// failure is only noted on the program's error output (see writeFileSafely).
void syncFolderOf(const QString& fileName) {
    // A save through a symbolic link replaced the file that the link names,
    // in that file's folder.
    QString saved = QFileInfo(fileName).canonicalFilePath();
    if (saved.isEmpty()) saved = QFileInfo(fileName).absoluteFilePath();
    const int error = syncFolder(fileNameBytes(QFileInfo(saved).absolutePath()));
    if (error != 0)
        qWarning(
            "%s is saved, but its folder could not be synced to disk (%s): the new file may not survive a "
            "power cut.",
            qUtf8Printable(saved), qUtf8Printable(qt_error_string(error)));
}

}  // namespace

ReadableFile::ReadableFile(const QString& fileName) : ReadableFile(fileName, kMaxFileBytes) {}

ReadableFile::ReadableFile(const QString& fileName, qint64 maxBytes) {
    const FileReader::Opened opened = file_.open(fileNameBytes(fileName));
    if (opened == FileReader::Opened::Failed) fail(ErrorKind::CannotOpenFile, fileName);
    if (opened == FileReader::Opened::NotARegularFile) fail(ErrorKind::NotARegularFile, fileName);
    if (static_cast<qint64>(file_.size()) > maxBytes) throw Error(ErrorKind::OutOfResources);
    size_ = file_.size();
}

ReadableFile::~ReadableFile() = default;

std::uint64_t ReadableFile::readInto(std::uint64_t offset, std::size_t length, std::span<std::uint8_t* const> places) {
    // Bytes that a writer appends after the file was opened are not read.
    const std::uint64_t wanted = offset < size_ ? std::min<std::uint64_t>(size_ - offset, length * places.size()) : 0;
    std::array<std::span<std::uint8_t>, kMostPiecesPerCall> vectors;
    std::uint64_t done = 0;
    while (done < wanted) {
        // Vectors for the bytes from `done` on; places that follow each
        // other in memory (the rows of a top-down picture) make one.
        std::size_t count = 0;
        for (std::uint64_t at = done; at < wanted && count < vectors.size();) {
            const std::size_t within = static_cast<std::size_t>(at % length);
            std::uint8_t* const start = places[static_cast<std::size_t>(at / length)] + within;
            const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(length - within, wanted - at));
            std::span<std::uint8_t>* const last = count > 0 ? &vectors[count - 1] : nullptr;
            if (last && last->data() + last->size() == start)
                *last = {last->data(), last->size() + size};
            else
                vectors[count++] = {start, size};
            at += size;
        }
        const std::int64_t got = file_.readAt(offset + done, {vectors.data(), count});
        if (got < 0) throw Error(ErrorKind::StreamRead);
        if (got == 0) break;  // the file shrank: it ends where it now ends
        done += static_cast<std::uint64_t>(got);
    }
    return done;
}

FileContents readWholeFile(const QString& fileName, WorkProgress* progress) {
    return readWholeFile(fileName, kMaxFileBytes, progress);
}

FileContents readWholeFile(const QString& fileName, qint64 maxBytes, WorkProgress* progress) {
    ReadableFile file(fileName, maxBytes);
    const auto size = static_cast<std::size_t>(file.size());
    ensureMemoryFor(size);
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
        const auto got = static_cast<std::size_t>(file.readInto(have, wanted, {&place, 1}));
        have += got;
        if (got < wanted) break;
        reportProgress(progress, have, size);
    }
    bytes.resize(have);
    return bytes;
}

void writeFileSafely(const QString& fileName, const std::function<void(ByteSink&)>& write) {
    // A file that is not a regular one (a device such as /dev/null or a
    // pipe) cannot be replaced atomically and has no content to protect:
    // write it directly.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        // Opened without blocking, so that a FIFO that nobody reads fails
        // instead of hanging the window (FileAccess.h).
        FileWriter file(fileNameBytes(fileName));
        if (!file.isOpen()) fail(ErrorKind::CannotCreateFile, fileName);
        FileSink sink(file);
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail(ErrorKind::CannotCreateFile, fileName);
    FileWriter writer(file);
    FileSink sink(writer);
    write(sink);
    if (!writer.sync() || !file.commit()) throw Error(ErrorKind::StreamWrite);
    syncFolderOf(fileName);
}

void writeWholeFile(const QString& fileName, std::span<const std::uint8_t> bytes, WorkProgress* progress) {
    writeFileSafely(fileName, [&](ByteSink& sink) {
        // In chunks, so that a long write reports how far it got and can be
        // cancelled.
        for (std::size_t done = 0; done < bytes.size();) {
            const std::span<const std::uint8_t> chunk = bytes.subspan(done, std::min(kChunk, bytes.size() - done));
            sink.write({&chunk, 1});
            done += chunk.size();
            reportProgress(progress, done, bytes.size());
        }
    });
}
