// The ThreadSanitizer build checks the work that BusyWork hands to Qt's
// thread pool, for all that Qt's own hand-offs are left out of its checks
// (tests/tsan-suppressions.txt): a race between the work and the window's
// thread is still reported. Other builds skip.
#include "ui/BusyWork.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

constexpr char kRaceVariable[] = "WOBBLE_RACE_IN_WORK";

// The work and a timer on the window's thread both write `shared`, with
// nothing ordering the two writes; each waits until the other has written,
// through an atomic that orders neither write.
void raceBetweenWorkAndWindow() {
    QWidget window;
    BusyWork busy(&window, BusyDelays{}, BusyWork::Cancel::NotOffered);
    int shared = 0;
    std::atomic<int> written{0};
    QTimer::singleShot(0, &window, [&] {
        shared = 1;
        written.fetch_add(1, std::memory_order_relaxed);
    });
    busy.run([&](WorkProgress*) {
        shared = 2;
        written.fetch_add(1, std::memory_order_relaxed);
        while (written.load(std::memory_order_relaxed) < 2) std::this_thread::yield();
    });
}

TEST(ThreadChecks, ARaceBetweenWorkAndTheWindowIsReported) {
    if (!kThreadSanitizer) GTEST_SKIP() << "only the ThreadSanitizer build checks threads";
    if (qEnvironmentVariableIsSet(kRaceVariable)) {
        raceBetweenWorkAndWindow();
        return;
    }
    // In a child, this test again, with the suppressions this run has.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRaceVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                {QStringLiteral("--gtest_filter=ThreadChecks.ARaceBetweenWorkAndTheWindowIsReported")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(output.contains(QStringLiteral("WARNING: ThreadSanitizer: data race")) &&
                output.contains(QStringLiteral("raceBetweenWorkAndWindow")))
        << output.toStdString();
}

}  // namespace
