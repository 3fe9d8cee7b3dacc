/*
 * Loads a whole file into memory for decoding. A regular file that opens for unbuffered reading is
 * read into a buffer sized from its reported size, and anything else comes from ReadWholeFile.
 * Either way, data_ and size_ then point at whichever of the two stores holds the bytes.
 */
#include "imaging/files/FileContents.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"
#include "imaging/files/FileBytes.h"

#include <QFile>
#include <QFileInfo>

#include <new>

namespace {
// As much as the largest bitmap holds, the same cap as ReadWholeFile's.
constexpr qint64 kMaxFileBytes = qint64{3} << 30;
}  // namespace

FileContents::FileContents(const QString& fileName) {
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        file.isSequential()) {
        streamed_ = ReadWholeFile(fileName);
        data_ = streamed_.data();
        size_ = streamed_.size();
        return;
    }
    const qint64 size = file.size();
    // The cap is 3 GiB (3 << 30 = 3,221,225,472 bytes), checked before any memory is taken.
    if (size > kMaxFileBytes) throw Error(kOutOfResources);
    EnsureMemoryFor(static_cast<std::uint64_t>(size));
    read_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
    if (!read_) throw Error(kOutOfResources);
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(reinterpret_cast<char*>(read_.get()) + done, size - done);
        if (got < 0) throw Error(kStreamReadError);
        if (got == 0) break;  // the file got shorter meanwhile: what it holds now
        done += got;
    }
    data_ = read_.get();
    size_ = static_cast<std::size_t>(done);
}
