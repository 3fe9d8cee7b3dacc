// Files through Qt alone. What a name is can change between the look and
// the open; a FIFO opened to write blocks until some reader comes; nothing
// is synced to disk.
#include "imaging/platform/FileAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

namespace {

// The bytes of a path are read as UTF-8 here.
QString nameOf(const QByteArray& path) { return QString::fromUtf8(path); }

}  // namespace

struct FileReader::Handle {
    QFile file;
    std::uint64_t size = 0;
};

FileReader::FileReader() : handle_(std::make_unique<Handle>()) {}

FileReader::~FileReader() = default;

FileReader::Opened FileReader::open(const QByteArray& path) {
    const QFileInfo info(nameOf(path));
    if (!info.exists()) return Opened::Failed;
    // Folders, FIFOs and devices are refused from the look alone, before the file is opened.
    if (!info.isFile()) return Opened::NotARegularFile;
    handle_->file.setFileName(info.filePath());
    if (!handle_->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return Opened::Failed;
    // The size is taken once, at open, and size() reports it from then on.
    handle_->size = static_cast<std::uint64_t>(handle_->file.size());
    return Opened::Yes;
}

std::uint64_t FileReader::size() const { return handle_->size; }

std::int64_t FileReader::readAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces) {
    if (!handle_->file.seek(static_cast<qint64>(offset))) return -1;
    std::int64_t done = 0;
    for (const std::span<std::uint8_t> piece : pieces) {
        const qint64 got = handle_->file.read(reinterpret_cast<char*>(piece.data()), static_cast<qint64>(piece.size()));
        // A failure after some bytes came in reports those bytes, so -1 only means nothing was
        // read in this call.
        if (got < 0) return done > 0 ? done : -1;
        done += got;
        // A short read ends the call, so bytes never land in a later piece after a gap.
        if (static_cast<std::size_t>(got) < piece.size()) break;
    }
    return done;
}

struct FileWriter::Handle {
    std::unique_ptr<QFile> owned;
    // Points at the borrowed device or at owned's file; null when the special file failed to open,
    // which isOpen reports.
    QFileDevice* file = nullptr;
};

FileWriter::FileWriter(QFileDevice& file) : handle_(std::make_unique<Handle>()) { handle_->file = &file; }

FileWriter::FileWriter(const QByteArray& specialFilePath) : handle_(std::make_unique<Handle>()) {
    auto file = std::make_unique<QFile>(nameOf(specialFilePath));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    handle_->file = file.get();
    // The pointer is taken before the move and stays valid, since moving the unique_ptr does not
    // move the QFile itself.
    handle_->owned = std::move(file);
}

FileWriter::~FileWriter() = default;

bool FileWriter::isOpen() const { return handle_->file != nullptr; }

std::int64_t FileWriter::writeSome(std::span<const std::span<const std::uint8_t>> pieces) {
    std::int64_t done = 0;
    for (const std::span<const std::uint8_t> piece : pieces) {
        const qint64 written =
            handle_->file->write(reinterpret_cast<const char*>(piece.data()), static_cast<qint64>(piece.size()));
        if (written < 0) return done > 0 ? done : -1;
        done += written;
        if (static_cast<std::size_t>(written) < piece.size()) break;
    }
    return done;
}

bool FileWriter::sync() { return handle_->file->flush(); }

// Always 0: this layer has no folder sync, and 0 is what callers treat as done.
int syncFolder(const QByteArray&) { return 0; }

bool isFolder(const QByteArray& path) { return QFileInfo(nameOf(path)).isDir(); }
