// Reading a whole picture file for decoding: regular files in one read,
// pipes through the streaming reader, the same errors for both.
#include "imaging/Error.h"
#include "imaging/files/FileBytes.h"
#include "imaging/files/FileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

// Copies the byte range the contents expose into a vector, so that EXPECT_EQ can compare it with
// the expected bytes and print both when they differ.
std::vector<std::uint8_t> Bytes(const FileContents& contents) {
    return std::vector<std::uint8_t>(contents.Bytes().begin(), contents.Bytes().end());
}

// Every byte value, zeros among them, and more than one read buffer's worth.
std::vector<std::uint8_t> SomeBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // Because 131 is odd, i * 131 takes all 256 byte values within each run of 256 indexes. The i
    // / 256 term shifts each later run by one, so the runs are not copies of each other: i = 1
    // gives 131, and i = 256 gives 33536 + 1, which is 1 as a byte.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 256);
    return bytes;
}

}  // namespace

TEST(FileContents, HoldsEveryByteOfARegularFile) {
    QTemporaryDir folder;
    // Covers an empty file, a single byte, 54 bytes and 3 << 20 = 3145728 bytes, the last being
    // the size past one read buffer.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{54}, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        const QString name = folder.filePath(QStringLiteral("f.bmp"));
        WriteWholeFile(name, SomeBytes(size));
        EXPECT_EQ(Bytes(FileContents(name)), SomeBytes(size));
    }
}

TEST(FileContents, ReadsAPipeToItsEnd) {
    QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("pipe.bmp"));
    // A FIFO reports no size in advance, so this name goes down the streaming path rather than the
    // single read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    const std::vector<std::uint8_t> sent = SomeBytes(3 << 20);
    // Opening a FIFO blocks until the other end is opened too, so the writer has to run on its own
    // thread while the constructor reads. The read ends when the writer closes its end, and only
    // after that does join return.
    std::thread writer([&] { WriteWholeFile(name, sent); });
    const FileContents contents(name);
    writer.join();
    EXPECT_EQ(Bytes(contents), sent);
}

TEST(FileContents, AMissingFileCannotBeOpened) {
    QTemporaryDir folder;
    const QString name = folder.filePath(QStringLiteral("missing.bmp"));
    try {
        FileContents contents(name);
        FAIL() << "no error";
    } catch (const Error& e) {
        // The message carries the absolute path, and the test builds that path through QFileInfo.
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot open file ") + QFileInfo(name).absoluteFilePath());
    }
}
