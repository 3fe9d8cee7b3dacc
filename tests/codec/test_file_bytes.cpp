// Whole files in and out: messages, and saves that fail without harming the
// file that was there.
#include "imaging/Error.h"
#include "imaging/files/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string ErrorOf(auto&& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

TEST(FileBytes, WritesAndReadsBack) {
    QTemporaryDir dir;
    const QString name = dir.filePath("a.bin");
    const Bytes bytes = {0, 1, 2, 255, 'x'};
    WriteWholeFile(name, bytes);
    EXPECT_EQ(ReadWholeFile(name), bytes);
    WriteWholeFile(name, {7});
    EXPECT_EQ(ReadWholeFile(name), Bytes{7});
    WriteWholeFile(name, {});
    EXPECT_EQ(ReadWholeFile(name), Bytes{});
}

TEST(FileBytes, MissingFileCannotBeOpened) {
    QTemporaryDir dir;
    const QString name = dir.filePath("missing.bmp");
    EXPECT_EQ(ErrorOf([&] { ReadWholeFile(name); }), "Cannot open file " + name.toStdString());
    EXPECT_EQ(ErrorOf([&] { ReadWholeFile(dir.path()); }), "Cannot open file " + dir.path().toStdString());
    // A relative name is reported with its full path.
    EXPECT_EQ(ErrorOf([&] { ReadWholeFile("no-such-file.jpg"); }),
              "Cannot open file " + QDir::current().filePath("no-such-file.jpg").toStdString());
}

TEST(FileBytes, ReadingStopsAtTheCap) {
    QTemporaryDir dir;
    const QString name = dir.filePath("endless.bmp");
    ASSERT_TRUE(QFile::link("/dev/zero", name));  // a name that never ends
    EXPECT_EQ(ErrorOf([&] { ReadWholeFile(name, 3 << 20); }), "Out of system resources");
    const QString regular = dir.filePath("five.bmp");
    WriteWholeFile(regular, Bytes(5, 1));
    EXPECT_EQ(ReadWholeFile(regular, 5), Bytes(5, 1));  // exactly at the cap is fine
    EXPECT_EQ(ErrorOf([&] { ReadWholeFile(regular, 4); }), "Out of system resources");
}

TEST(FileBytes, FileInMissingFolderCannotBeCreated) {
    QTemporaryDir dir;
    const QString name = dir.filePath("no/such/folder/x.bmp");
    EXPECT_EQ(ErrorOf([&] { WriteWholeFile(name, {1}); }), "Cannot create file " + name.toStdString());
}

TEST(FileBytes, FailedSaveLeavesTheOldFileAsItWas) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    QTemporaryDir dir;
    const QString name = dir.filePath("keep.bmp");
    const Bytes old = {'o', 'l', 'd'};
    WriteWholeFile(name, old);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0500), 0);
    EXPECT_EQ(ErrorOf([&] { WriteWholeFile(name, Bytes(1000, 'n')); }), "Cannot create file " + name.toStdString());
    chmod(QFile::encodeName(dir.path()).constData(), 0700);
    EXPECT_EQ(ReadWholeFile(name), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.bmp"});
}

// A file-size limit makes the disk refuse the write half-way, as a full disk
// would, and works for every user, root included.
TEST(FileBytes, WriteThatCannotCompleteLeavesTheOldFileAsItWas) {
    QTemporaryDir dir;
    const QString name = dir.filePath("keep.jpg");
    const Bytes old(300, 'o');
    WriteWholeFile(name, old);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string error = ErrorOf([&] { WriteWholeFile(name, Bytes(100000, 'n')); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(error, "Stream write error");
    EXPECT_EQ(ReadWholeFile(name), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.jpg"});
}

// A device is written directly, not replaced: a temporary file renamed over
// /dev/full would silently turn the device into a regular file. Where the
// test may create device nodes it uses its own copy of /dev/full, so that a
// fault here cannot replace the system's.
TEST(FileBytes, FullDeviceGivesStreamWriteError) {
    QTemporaryDir dir;
    QString device = dir.filePath("full");
    if (mknod(QFile::encodeName(device).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
        if (geteuid() == 0 || !QFile::exists("/dev/full")) GTEST_SKIP() << "cannot make a full device";
        device = "/dev/full";  // without the right to make nodes, nor to replace this one
    }
    for (const std::size_t size : {std::size_t{1}, std::size_t{100000}}) {
        EXPECT_EQ(ErrorOf([&] { WriteWholeFile(device, Bytes(size, 1)); }), "Stream write error");
        struct stat info {};
        ASSERT_EQ(stat(QFile::encodeName(device).constData(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device was replaced";
    }
}

}  // namespace
