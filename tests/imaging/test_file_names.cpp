// File names that are not UTF-8 survive the trip through QString, and open.
#include "imaging/files/FileBytes.h"
#include "imaging/files/FileNames.h"
#include "imaging/platform/Platform.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The escape the codec uses for a byte that is not UTF-8.
QChar escaped(unsigned char byte) { return QChar(static_cast<char16_t>(0xDC00 + byte)); }

// Lists the bytes as numbers, so zero and high bytes go in one by one with no string literal to
// end early at a NUL.
QByteArray bytes(std::initializer_list<unsigned char> bytes) {
    QByteArray result;
    for (unsigned char b : bytes) result += static_cast<char>(b);
    return result;
}

TEST(FileNames, BytesThatAreNotUtf8BecomeEscapesAndComeBack) {
    struct Case {
        const char* what;
        QByteArray bytes;
        QString name;
    };
    // Each row is checked both ways, bytes to name and name back to the same bytes. In an invalid
    // sequence each byte becomes its own escape. This holds for a cut-off sequence, an overlong
    // form, an encoded surrogate and a value above U+10FFFF. A valid four-byte character before a
    // stray byte still decodes as one character.
    const Case cases[] = {
        {"ASCII", "/tmp/a b.bmp", QStringLiteral("/tmp/a b.bmp")},
        {"UTF-8", "/tmp/\xC3\xA9t\xC3\xA9.bmp", QString::fromUtf8("/tmp/\xC3\xA9t\xC3\xA9.bmp")},
        {"four-byte UTF-8", "/\xF0\x9F\x98\x80.jpg", QString::fromUtf8("/\xF0\x9F\x98\x80.jpg")},
        {"Latin-1", "/tmp/\xE9t\xE9.bmp",
         QStringLiteral("/tmp/") + escaped(0xE9) + u't' + escaped(0xE9) + QStringLiteral(".bmp")},
        {"cut-off sequence", "/a\xC3", QStringLiteral("/a") + escaped(0xC3)},
        {"overlong slash", "/\xC0\xAF", QStringLiteral("/") + escaped(0xC0) + escaped(0xAF)},
        {"encoded surrogate", "\xED\xB2\x80", QString() + escaped(0xED) + escaped(0xB2) + escaped(0x80)},
        {"past U+10FFFF", "\xF4\x90\x80\x80",
         QString() + escaped(0xF4) + escaped(0x90) + escaped(0x80) + escaped(0x80)},
        {"escape after a four-byte character", "\xF0\x9F\x98\x80\xFF",
         QString::fromUtf8("\xF0\x9F\x98\x80") + escaped(0xFF)},
        {"empty", "", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fileNameFromBytes(c.bytes), c.name);
        EXPECT_EQ(fileNameBytes(c.name), c.bytes);
    }
}

TEST(FileNames, EveryShortByteStringComesBackAndUtf8ReadsAsQtReadsIt) {
    const auto check = [](const QByteArray& bytes) {
        const QString name = fileNameFromBytes(bytes);
        // The exact round trip is required for every input, valid UTF-8 or not.
        ASSERT_EQ(fileNameBytes(name), bytes) << bytes.toHex().constData();
        // Qt marks what it cannot decode with U+FFFD; where it marks nothing,
        // both read the same.
        const QString qt = QString::fromUtf8(bytes);
        if (!qt.contains(QChar::ReplacementCharacter)) {
            ASSERT_EQ(name, qt) << bytes.toHex().constData();
        } else {
            // Where Qt gives up and writes U+FFFD, the name must hold escapes instead. A U+FFFD
            // would not say which bytes it replaced, so they could not be written back.
            ASSERT_FALSE(name.contains(QChar::ReplacementCharacter)) << bytes.toHex().constData();
        }
    };
    // All 65536 two-byte strings.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) check(bytes({static_cast<unsigned char>(a), static_cast<unsigned char>(b)}));
    // Three and four bytes from each lead byte, over the edges of the ranges.
    const unsigned char edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xF4, 0xFF};
    // Lead bytes 0xC0 to 0xFF, each followed by 144 three-byte and 1728 four-byte tails built from
    // the twelve edge bytes: 64 × 1872 = 119808 strings.
    for (int first = 0xC0; first < 256; ++first)
        for (unsigned char b : edges)
            for (unsigned char c : edges) {
                const auto lead = static_cast<unsigned char>(first);
                check(bytes({lead, b, c}));
                for (unsigned char d : edges) check(bytes({lead, b, c, d}));
            }
}

TEST(FileNames, AFileWhoseNameIsNotUtf8IsRead) {
    if (kPortablePlatform) GTEST_SKIP() << "the plain platform layer opens files by Qt's names, all of them UTF-8";
    QTemporaryDir dir;
    // The bytes E9 't' E9 are Latin-1 and not valid UTF-8, so the file name cannot be spelled in
    // plain UTF-8.
    const QByteArray path = QFile::encodeName(dir.path()) + "/\xE9t\xE9.bmp";
    // The file is created with POSIX open on the raw bytes, so the name reaches the filesystem as
    // it stands. O_EXCL makes the call fail if the name already exists.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "BM", 2), 2);
    ::close(fd);

    // The escaped QString has to turn back into the original bytes inside readWholeFile, or the
    // open would fail.
    const FileContents bytes = readWholeFile(fileNameFromBytes(path));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), "BM");
    ::unlink(path.constData());  // QTemporaryDir cannot name it either
}

}  // namespace
