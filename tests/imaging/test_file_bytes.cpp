// Whole files in and out: messages, and saves that fail without harming the
// file that was there.
#include "imaging/files/FileBytes.h"
#include "imaging/platform/Platform.h"
#include "support/Errors.h"
#include "support/PrivateMounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Bytes = FileContents;

// How a child process reports how a save ended: the kind of its error, by
// number, or "no error".
std::string reported(std::optional<ErrorKind> kind) {
    return kind ? "error " + std::to_string(static_cast<int>(*kind)) : "no error";
}

TEST(FileBytes, WritesAndReadsBack) {
    QTemporaryDir dir;
    const QString name = dir.filePath("a.bin");
    const Bytes bytes = {0, 1, 2, 255, 'x'};
    writeWholeFile(name, bytes);
    EXPECT_EQ(readWholeFile(name), bytes);
    writeWholeFile(name, Bytes{7});
    EXPECT_EQ(readWholeFile(name), Bytes{7});
    writeWholeFile(name, Bytes{});
    EXPECT_EQ(readWholeFile(name), Bytes{});
}

TEST(FileBytes, MissingFileCannotBeOpened) {
    QTemporaryDir dir;
    const QString name = dir.filePath("missing.bmp");
    EXPECT_THAT([&] { readWholeFile(name); }, throwsError(ErrorKind::CannotOpenFile, name));
    // A relative name is reported with its full path.
    EXPECT_THAT([] { readWholeFile("no-such-file.jpg"); },
                throwsError(ErrorKind::CannotOpenFile, QDir::current().filePath("no-such-file.jpg")));
}

// Anything but a regular file is refused before a byte is read, and without
// blocking: a FIFO that nobody writes to, a device that never ends, a socket,
// a folder.
TEST(FileBytes, OnlyRegularFilesAreRead) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("x.bmp");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString endless = dir.filePath("endless.bmp");
    ASSERT_TRUE(QFile::link("/dev/zero", endless));
    const QString socketName = dir.filePath("socket.jpg");
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(socketName);
    ASSERT_LT(static_cast<std::size_t>(socketPath.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<std::size_t>(socketPath.size()));
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    for (const QString& name : {fifo, endless, dir.path()})
        EXPECT_THAT([&] { readWholeFile(name); }, throwsError(ErrorKind::NotARegularFile, name));
    // A socket cannot even be opened; the plain platform layer, which looks
    // at the name before opening it, sees that it is not a regular file.
    EXPECT_THAT([&] { readWholeFile(socketName); },
                throwsError(kPortablePlatform ? ErrorKind::NotARegularFile : ErrorKind::CannotOpenFile, socketName));
    close(listening);
}

// Saving onto a FIFO that nobody reads fails instead of waiting for a reader.
TEST(FileBytes, SavingOntoAFifoWithoutReaderFails) {
    if (kPortablePlatform) GTEST_SKIP() << "the plain platform layer opens a FIFO as Qt does, waiting for a reader";
    QTemporaryDir dir;
    const QString fifo = dir.filePath("x.bmp");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_THAT([&] { writeWholeFile(fifo, Bytes{1, 2, 3}); }, throwsError(ErrorKind::CannotCreateFile, fifo));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
}

TEST(FileBytes, ReadingStopsAtTheCap) {
    QTemporaryDir dir;
    const QString regular = dir.filePath("five.bmp");
    writeWholeFile(regular, Bytes(5, 1));
    EXPECT_EQ(readWholeFile(regular, 5), Bytes(5, 1));  // exactly at the cap is fine
    EXPECT_THAT([&] { readWholeFile(regular, 4); }, throwsError(ErrorKind::OutOfResources));
}

// A save replaces the content, not the file as the user set it up: its
// permissions stay, and a symbolic link keeps pointing at the file it names,
// which gets the new bytes.
TEST(FileBytes, SavingKeepsPermissionsAndLinks) {
    QTemporaryDir dir;
    const QString target = dir.filePath("target.bmp");
    const QString link = dir.filePath("link.bmp");
    writeWholeFile(target, Bytes{'o', 'l', 'd'});
    ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(target, link));

    writeWholeFile(link, Bytes{'n', 'e', 'w'});

    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    EXPECT_EQ(readWholeFile(target), (Bytes{'n', 'e', 'w'}));
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"link.bmp", "target.bmp"}));
}

TEST(FileBytes, FileInMissingFolderCannotBeCreated) {
    QTemporaryDir dir;
    const QString name = dir.filePath("no/such/folder/x.bmp");
    EXPECT_THAT([&] { writeWholeFile(name, Bytes{1}); }, throwsError(ErrorKind::CannotCreateFile, name));
}

// A folder the save may not write into: a read-only mount, which binds root
// too, seen only by a child that runs this test again.
TEST(FileBytes, FailedSaveLeavesTheOldFileAsItWas) {
    if (const QString locked = qEnvironmentVariable(private_mounts::kReadOnlyFolder); !locked.isEmpty()) {
        const QString name = locked + "/keep.bmp";
        EXPECT_THAT([&] { writeWholeFile(name, Bytes(1000, 'n')); }, throwsError(ErrorKind::CannotCreateFile, name));
        return;
    }
    QTemporaryDir dir;
    const QString name = dir.filePath("keep.bmp");
    const Bytes old = {'o', 'l', 'd'};
    writeWholeFile(name, old);
    const private_mounts::ChildRun child = private_mounts::runThisTestWithReadOnlyFolder(dir.path());
    if (!child.cannot.isEmpty()) GTEST_SKIP() << child.cannot.toStdString();
    EXPECT_TRUE(child.passed) << child.output.toStdString();
    EXPECT_EQ(readWholeFile(name), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.bmp"});
}

// A file-size limit makes the disk refuse the write half-way, as a full disk
// would, and works for every user, root included. Outputs smaller than a write
// buffer matter as much as large ones: their bytes reach the disk only when
// the file is flushed.
TEST(FileBytes, WriteThatCannotCompleteLeavesTheOldFileAsItWas) {
    struct Case {
        std::size_t size;
        rlim_t limit;
    };
    const Case cases[] = {{5, 2}, {1000, 512}, {3654, 1024}, {100000, 4096}};
    for (const auto& [size, limit] : cases) {
        SCOPED_TRACE(size);
        QTemporaryDir dir;
        const QString name = dir.filePath("keep.jpg");
        const Bytes old(300, 'o');
        writeWholeFile(name, old);

        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = limit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::optional<ErrorKind> error = errorKindOf([&] { writeWholeFile(name, Bytes(size, 'n')); });
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        EXPECT_EQ(error, ErrorKind::StreamWrite);
        EXPECT_TRUE(readWholeFile(name) == old) << "the old file was changed";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.jpg"});
    }
}

// What one save onto a full disk left behind.
struct FullDiskResult {
    std::string error;  // as reported
    bool oldKept = false;
    std::string entries;  // the folder's names, comma-separated
};

// Writes until the file system refuses: large blocks first, then single
// bytes for whatever is left. False unless it ends full.
bool fillUp(const char* fileName) {
    const int fd = open(fileName, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(65536, 'f');
    for (const std::size_t size : {block.size(), std::size_t{1}}) {
        while (write(fd, block.data(), size) > 0) {
        }
        if (errno != ENOSPC) break;
    }
    const bool full = errno == ENOSPC;
    close(fd);
    return full;
}

// Runs in a child process that has the only thread, which unshare() needs:
// mounts a small tmpfs over `root` in a private mount namespace, puts an old
// picture into a folder there, fills the disk and saves each size over the
// picture. Writes one line per size to `out`: the error, whether the old
// bytes are still there, and the folder's names; or one "skip <why>" line.
[[noreturn]] void saveOntoFullDisk(const private_mounts::Entry& entry, const QString& root,
                                   const std::vector<std::size_t>& sizes, int out) {
    const auto report = [out](const std::string& line) {
        const std::string text = line + "\n";
        if (write(out, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(2);
    };
    const QByteArray rootName = QFile::encodeName(root);
    const char* failed = entry.enter();
    if (failed == nullptr && mount("tmpfs", rootName.constData(), "tmpfs", 0, "size=256k") != 0) failed = "a tmpfs";
    if (failed != nullptr) {
        report(std::string("skip cannot make ") + failed + ": " + std::strerror(errno));
        _exit(0);
    }
    const QString folder = root + "/pictures";
    const QString name = folder + "/old.bmp";
    QByteArray old(5000, 'o');
    for (int i = 0; i < old.size(); ++i) old[i] = static_cast<char>(i * 7);
    QFile oldFile(name);
    if (!QDir().mkdir(folder) || !oldFile.open(QIODevice::WriteOnly) || oldFile.write(old) != old.size() ||
        !oldFile.flush()) {
        _exit(3);
    }
    oldFile.close();
    const QByteArray filler = rootName + "/filler";
    for (const std::size_t size : sizes) {
        if (!fillUp(filler.constData())) _exit(4);
        const std::string error = reported(errorKindOf([&] { writeWholeFile(name, Bytes(size, 'n')); }));
        QFile kept(name);
        const bool oldKept = kept.open(QIODevice::ReadOnly) && kept.readAll() == old;
        const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        report(error + "\t" + (oldKept ? "kept" : "lost") + "\t" + entries.join(',').toStdString());
    }
    _exit(0);
}

// A real full disk: a small tmpfs that nothing outside the test sees. Tiny
// outputs fit into a write buffer, so their failure shows only when the
// buffer is flushed; a large one fails while it is written.
TEST(FileBytes, SaveOntoAFullDiskLeavesTheOldFileAsItWas) {
    const std::vector<std::size_t> sizes = {5, 1000, 3654, 1 << 20};
    QTemporaryDir dir;
    const private_mounts::Entry entry;
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        saveOntoFullDisk(entry, dir.path(), sizes, channel[1]);
    }
    close(channel[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) output.append(buffer, got);
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed, status " << status;
    if (output.starts_with("skip ")) GTEST_SKIP() << output.substr(5);

    std::vector<FullDiskResult> results;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        FullDiskResult result;
        std::istringstream fields(line);
        std::string kept;
        std::getline(fields, result.error, '\t');
        std::getline(fields, kept, '\t');
        std::getline(fields, result.entries);
        result.oldKept = kept == "kept";
        results.push_back(result);
    }
    ASSERT_EQ(results.size(), sizes.size()) << output;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(results[i].error, reported(ErrorKind::StreamWrite));
        EXPECT_TRUE(results[i].oldKept) << "the old file was changed";
        EXPECT_EQ(results[i].entries, "old.bmp");
    }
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
        EXPECT_THAT([&] { writeWholeFile(device, Bytes(size, 1)); }, throwsError(ErrorKind::StreamWrite));
        struct stat info {};
        ASSERT_EQ(stat(QFile::encodeName(device).constData(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device was replaced";
    }
}

// What strace saw of one save over an existing file, and how it ended.
struct TracedSave {
    QString result;  // as reported
    QStringList calls;  // the traced system calls in order, without their process ids
    QString errorOutput;  // what the save wrote on the error output
};

// Saves over `name` in a child process of this program under strace, with the
// fault given injected (empty: none). Empty calls when strace cannot trace.
TracedSave saveUnderStrace(const QString& strace, const QString& name, const QString& fault, QString& why) {
    QTemporaryDir logs;
    const QString log = logs.filePath("trace");
    QStringList arguments = {"-f", "-qq", "-o", log, "-e", "trace=openat,fsync,rename,renameat,renameat2"};
    if (!fault.isEmpty())
        arguments << "-e"
                  << "inject=" + fault;
    arguments << QFileInfo("/proc/self/exe").symLinkTarget()
              << "--gtest_filter=" +
            QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + "." +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("WOBBLE_TRACED_SAVE", name);
    child.setProcessEnvironment(environment);
    child.start(strace, arguments);
    if (!child.waitForFinished(60000)) child.kill();
    TracedSave traced;
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString errorOutput = QString::fromLocal8Bit(child.readAllStandardError());
    const QRegularExpressionMatch result = QRegularExpression("result: (.*)\n").match(output);
    if (!result.hasMatch()) {
        why = errorOutput;
        return traced;
    }
    traced.result = result.captured(1);
    traced.errorOutput = errorOutput;
    QFile file(log);
    if (file.open(QIODevice::ReadOnly))
        for (const QString& line : QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts))
            traced.calls << line.section(' ', 1).simplified();
    return traced;
}

// A save syncs its bytes before the rename that puts them in place, and the
// folder after it, so that the new name survives a power loss as the bytes
// do. Watched from outside by strace, which also makes a sync fail on demand:
// the file's own sync (nothing is replaced); the folder's with an I/O error
// (the new file is in place, so the save has succeeded: only a line on the
// error output says its name may not last); the folder's on a file system
// that cannot sync folders (nothing to say); and either sync interrupted by a
// signal (done again).
TEST(FileBytes, ASaveSyncsTheFileAndThenItsFolder) {
    if (kPortablePlatform) GTEST_SKIP() << "the plain platform layer syncs nothing to disk";
    if (const char* name = std::getenv("WOBBLE_TRACED_SAVE")) {
        const std::string result = reported(errorKindOf([&] {
            writeWholeFile(QString::fromLocal8Bit(name), Bytes{'n', 'e', 'w'});
        }));
        std::printf("result: %s\n", result.c_str());
        return;
    }
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed";
    struct Case {
        const char* fault;
        std::optional<ErrorKind> error;
        Bytes content;
        bool renamed;
        bool warned = false;  // that the new name may not survive a power cut
    };
    const Case cases[] = {
        {"", std::nullopt, {'n', 'e', 'w'}, true},
        {"fsync:error=EIO:when=1", ErrorKind::StreamWrite, {'o', 'l', 'd'}, false},
        {"fsync:error=EIO:when=2", std::nullopt, {'n', 'e', 'w'}, true, true},
        {"fsync:error=EINVAL:when=2", std::nullopt, {'n', 'e', 'w'}, true},
        {"fsync:error=EINTR:when=1", std::nullopt, {'n', 'e', 'w'}, true},
        {"fsync:error=EINTR:when=2", std::nullopt, {'n', 'e', 'w'}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        QTemporaryDir dir;
        const QString name = dir.filePath("old.bmp");
        writeWholeFile(name, Bytes{'o', 'l', 'd'});
        QString why;
        const TracedSave traced = saveUnderStrace(strace, name, QString::fromUtf8(c.fault), why);
        if (traced.result.isEmpty()) GTEST_SKIP() << "strace cannot trace here: " << why.toStdString();
        EXPECT_EQ(traced.result.toStdString(), reported(c.error));
        EXPECT_TRUE(readWholeFile(name) == c.content);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"old.bmp"});
        const QString warning = name + " is saved, but its folder could not be synced to disk (" +
            qt_error_string(EIO) + "): the new file may not survive a power cut.";
        EXPECT_EQ(traced.errorOutput.contains(warning), c.warned) << traced.errorOutput.toStdString();

        // The order: a sync, the rename onto the name, the folder opened, its sync.
        const QString joined = traced.calls.join('\n');
        const qsizetype rename =
            joined.indexOf(QRegularExpression("^rename[a-z0-9]*\\(.*\"" + QRegularExpression::escape(name) + "\".*= 0$",
                                              QRegularExpression::MultilineOption));
        EXPECT_EQ(rename >= 0, c.renamed) << joined.toStdString();
        if (rename < 0) continue;
        EXPECT_TRUE(joined.left(rename).contains(
            QRegularExpression("^fsync\\(\\d+\\) += 0$", QRegularExpression::MultilineOption)))
            << "no sync before the rename:\n"
            << joined.toStdString();
        const QRegularExpressionMatch folder =
            QRegularExpression("^openat\\(AT_FDCWD, \"" + QRegularExpression::escape(dir.path()) +
                                   "\", [^)]*O_DIRECTORY[^)]*\\) += (\\d+)$",
                               QRegularExpression::MultilineOption)
                .match(joined, rename);
        ASSERT_TRUE(folder.hasMatch()) << "the folder was not opened after the rename:\n" << joined.toStdString();
        EXPECT_TRUE(joined.indexOf("fsync(" + folder.captured(1) + ")", folder.capturedEnd()) > 0)
            << "the folder was not synced:\n"
            << joined.toStdString();
    }
}

}  // namespace
