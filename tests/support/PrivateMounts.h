#pragma once
// Faults that bind root as much as anyone else, arranged in a mount namespace
// of a child process's own so that nothing outside the child sees them: a
// folder mounted read-only, or a small tmpfs to fill up. Root enters such a
// namespace directly; anyone else through a user namespace of their own in
// which they stay themselves. The steps run in the child between fork and
// exec (or in a forked child that never returns), so they use plain system
// calls on what was worked out before the fork.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace private_mounts {

// What entering a private mount namespace needs, taken before the fork.
class Entry {
public:
    Entry() : root_(geteuid() == 0) {
        std::snprintf(uidMap_, sizeof uidMap_, "%u %u 1", geteuid(), geteuid());
        std::snprintf(gidMap_, sizeof gidMap_, "%u %u 1", getegid(), getegid());
    }

    // Enters a mount namespace of the calling process's own whose mounts
    // reach no other. Returns the step that failed (errno says why), or
    // nullptr. The process must have a single thread.
    const char* enter() const {
        if (root_) {
            if (unshare(CLONE_NEWNS) != 0) return "a mount namespace";
        } else {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "a user and mount namespace";
            if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", uidMap_) ||
                !put("/proc/self/gid_map", gidMap_)) {
                return "the user namespace's ids";
            }
        }
        // Without this, mounts made here would propagate to the namespace
        // the process came from.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "private propagation";
        return nullptr;
    }

private:
    static bool put(const char* file, const char* text) {
        const int fd = open(file, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const auto length = static_cast<ssize_t>(std::strlen(text));
        const bool written = write(fd, text, static_cast<std::size_t>(length)) == length;
        return close(fd) == 0 && written;
    }

    bool root_;
    char uidMap_[64] = {};
    char gidMap_[64] = {};
};

// Mounts `folder` over itself read-only: writing there fails with EROFS,
// whatever the permissions and whoever writes. Returns the step that failed,
// or nullptr.
inline const char* mountReadOnly(const char* folder) {
    if (mount(folder, folder, nullptr, MS_BIND, nullptr) != 0) return "a bind mount";
    struct statvfs info {};
    if (statvfs(folder, &info) != 0) return "the mount's flags";
    // The remount keeps the flags that a user namespace may not clear.
    unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY;
    const std::pair<unsigned long, unsigned long> kept[] = {{ST_NOSUID, MS_NOSUID},         {ST_NODEV, MS_NODEV},
                                                            {ST_NOEXEC, MS_NOEXEC},         {ST_NOATIME, MS_NOATIME},
                                                            {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}};
    for (const auto& [has, keep] : kept)
        if ((info.f_flag & has) != 0) flags |= keep;
    if (mount(nullptr, folder, nullptr, flags, nullptr) != 0) return "a read-only remount";
    return nullptr;
}

// The environment variable that tells a test it runs as the child of
// runThisTestWithReadOnlyFolder, and names the read-only folder.
inline constexpr char kReadOnlyFolder[] = "WOBBLE_READ_ONLY_FOLDER";

// How the child that ran the current test again ended.
struct ChildRun {
    QString cannot;  // why the fault could not be arranged here; empty when the child ran
    QString output;  // its standard output and error
    bool passed = false;  // the test ran in the child, and passed
};

// Runs the current test again in a child process of this program in which
// `folder` is mounted read-only, with kReadOnlyFolder naming it; the test
// sees the variable and does its part there.
inline ChildRun runThisTestWithReadOnlyFolder(const QString& folder) {
    constexpr int kCannotArrange = 77;
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(test->test_suite_name()) + '.' + QString::fromUtf8(test->name());
    const QByteArray folderName = QFile::encodeName(folder);
    const Entry entry;

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kReadOnlyFolder), folder);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([&entry, &folderName] {
        const char* failed = entry.enter();
        if (failed == nullptr) failed = mountReadOnly(folderName.constData());
        if (failed == nullptr) return;
        const char* why = std::strerror(errno);
        for (const char* part : {"cannot make ", failed, ": ", why, "\n"})
            if (write(STDERR_FILENO, part, std::strlen(part)) < 0) break;
        _exit(kCannotArrange);
    });
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(), {"--gtest_filter=" + name});
    ChildRun run;
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == kCannotArrange &&
        run.output.startsWith(QStringLiteral("cannot make "))) {
        run.cannot = run.output.trimmed();
        return run;
    }
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
        run.output.contains(QStringLiteral("[  PASSED  ] 1 test."));
    return run;
}

}  // namespace private_mounts
