#include "io/FileBytes.h"

#include "platform/Exception.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <new>

namespace {

// Messages name the file with its full path, also when given a relative one.
[[noreturn]] void Fail(const char* pattern, const QString& fileName) {
    throw Exception(QString::fromUtf8(pattern).arg(QFileInfo(fileName).absoluteFilePath()));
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

std::vector<std::uint8_t> ReadWholeFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) Fail("Cannot open file %1", fileName);
    std::vector<std::uint8_t> bytes;
    // Devices and pipes report no size: read until the end either way.
    constexpr qint64 kChunk = 1 << 20;
    try {
        const qint64 size = file.size();
        if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
        for (;;) {
            const std::size_t have = bytes.size();
            bytes.resize(have + kChunk);
            const qint64 got = file.read(reinterpret_cast<char*>(bytes.data() + have), kChunk);
            if (got < 0) throw Exception("Stream read error");
            bytes.resize(have + static_cast<std::size_t>(got));
            if (got == 0) break;
        }
    } catch (const std::bad_alloc&) {
        throw Exception(kOutOfResources);
    } catch (const std::length_error&) {
        throw Exception(kOutOfResources);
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
        if (!device.open(QIODevice::WriteOnly)) Fail("Cannot create file %1", fileName);
        if (!WriteAll(device, bytes) || !device.flush()) throw Exception("Stream write error");
        return;
    }
    // Everything else goes to a temporary file that replaces the target only
    // once every byte is on disk: a failed save leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) Fail("Cannot create file %1", fileName);
    if (!WriteAll(file, bytes)) {
        file.cancelWriting();
        throw Exception("Stream write error");
    }
    if (!file.commit()) throw Exception("Stream write error");
}
