#include "imaging/files/FileBytes.h"

#include "imaging/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>
#include <new>

#include <unistd.h>

namespace {

// The largest file read into memory: as large as the largest bitmap.
constexpr qint64 kMaxFileBytes = qint64{3} << 30;
constexpr std::size_t kChunk = std::size_t{1} << 20;

// Messages name the file with its full path, also when given a relative one.
[[noreturn]] void Fail(const char* pattern, const QString& fileName) {
    throw Error(QString::fromUtf8(pattern).arg(QFileInfo(fileName).absoluteFilePath()));
}

// Writes all bytes to an open device; false when any of them cannot be written.
bool WriteAll(QFileDevice& device, const std::vector<std::uint8_t>& bytes) {
    const char* data = reinterpret_cast<const char*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        const qint64 written = device.write(data, static_cast<qint64>(left));
        if (written <= 0) return false;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const QString& fileName) { return ReadWholeFile(fileName, kMaxFileBytes); }

std::vector<std::uint8_t> ReadWholeFile(const QString& fileName, qint64 maxBytes) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) Fail(kCannotOpenFile, fileName);
    std::vector<std::uint8_t> bytes;
    try {
        // A regular file is read in one go at its size; devices and pipes
        // report none and are read in chunks until their end. Either way the
        // bytes stop at a cap, so an endless stream (a name linked to
        // /dev/zero, say) fails instead of eating all memory.
        const qint64 size = file.size();
        if (size > maxBytes) throw Error(kOutOfResources);
        // One byte past the cap tells a file that is too large.
        const std::size_t limit = static_cast<std::size_t>(maxBytes) + 1;
        std::size_t chunk = size > 0 ? static_cast<std::size_t>(size) + 1 : kChunk;
        for (;;) {
            const std::size_t have = bytes.size();
            const std::size_t want = std::min(chunk, limit - have);
            bytes.resize(have + want);
            const qint64 got = file.read(reinterpret_cast<char*>(bytes.data() + have), static_cast<qint64>(want));
            if (got < 0) throw Error(kStreamReadError);
            bytes.resize(have + static_cast<std::size_t>(got));
            if (bytes.size() > static_cast<std::size_t>(maxBytes)) throw Error(kOutOfResources);
            // A short read of a regular file is its end: no second read, whose
            // buffer would grow the vector past the file's size.
            if (got == 0 || (!file.isSequential() && static_cast<std::size_t>(got) < want)) break;
            chunk = kChunk;
        }
    } catch (const std::bad_alloc&) {
        throw Error(kOutOfResources);
    } catch (const std::length_error&) {
        throw Error(kOutOfResources);
    }
    return bytes;
}

void WriteWholeFile(const QString& fileName, const std::vector<std::uint8_t>& bytes) {
    // A file that is not a regular one (a device such as /dev/null or a
    // pipe) cannot be replaced atomically and has no content to protect:
    // write it directly.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        QFile device(fileName);
        if (!device.open(QIODevice::WriteOnly)) Fail(kCannotCreateFile, fileName);
        if (!WriteAll(device, bytes) || !device.flush()) throw Error(kStreamWriteError);
        return;
    }
    // Everything else goes to a temporary file that replaces the target only
    // once every byte is on disk: a failed save leaves an existing file as it was.
    // Unbuffered, so that each write reports its own failure: QSaveFile would
    // rename the temporary file over the target even when flushing its buffer
    // fails (a small file on a full disk), and it ignores the result of its
    // own sync. The file is synced here, and checked, before it replaces the
    // target. On failure the temporary file goes with the QSaveFile.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) Fail(kCannotCreateFile, fileName);
    if (!WriteAll(file, bytes) || ::fsync(file.handle()) != 0 || !file.commit()) throw Error(kStreamWriteError);
}
