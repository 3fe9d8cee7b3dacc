// Long opens and saves show a busy cursor and a progress dialog whose Cancel
// leaves everything as it was. The delays are shortened to nothing, so the
// dialog comes up as the work starts, and the worker thread is held back
// until Cancel was pressed, so the work meets the cancel at its first report.
#include "imaging/files/FileBytes.h"
#include "support/PictureFiles.h"
#include "support/Pictures.h"
#include "support/WindowFixture.h"
#include "ui/BusyWork.h"
#include "ui/PictureView.h"
#include "ui/StrengthSlider.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A FIFO that a save writes into: the work blocks once the pipe is full,
// until drain() reads everything on a thread of its own. (The work cannot be
// held by taking the only pool thread once the window shows: Qt paints with
// the pool's threads.)
class HeldSaveTarget {
public:
    explicit HeldSaveTarget(const QString& path) : path_(path) {
        const QByteArray name = QFile::encodeName(path);
        if (::mkfifo(name.constData(), 0600) == 0) fd_ = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~HeldSaveTarget() {
        if (drainer_.joinable()) drainer_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    HeldSaveTarget(const HeldSaveTarget&) = delete;
    HeldSaveTarget& operator=(const HeldSaveTarget&) = delete;

    bool ready() const { return fd_ >= 0; }
    const QString& path() const { return path_; }
    void drain() {
        drainer_ = std::thread([this] {
            ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
            char buffer[65536];
            for (;;) {
                const ssize_t got = ::read(fd_, buffer, sizeof buffer);
                if (got > 0) bytes_ += static_cast<std::size_t>(got);
                if (got == 0 || (got < 0 && errno != EINTR)) return;
            }
        });
    }
    // What the save wrote, once it has ended.
    std::size_t bytes() {
        if (drainer_.joinable()) drainer_.join();
        return bytes_;
    }

private:
    QString path_;
    int fd_ = -1;
    std::thread drainer_;
    std::size_t bytes_ = 0;
};

class BusyWorkTest : public WindowTest {
protected:
    void SetUp() override {
        window.setBusyDelays({0, 0});
        threads = QThreadPool::globalInstance()->maxThreadCount();
    }
    void TearDown() override {
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }

    // Does `act` as soon as work runs (in the loop the window waits in).
    static void whileWorkRuns(const std::function<void()>& act) {
        auto* poll = new QTimer(QApplication::instance());
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
            if (!BusyWork::running()) return;
            poll->stop();  // `act` may run an event loop of its own
            poll->deleteLater();
            act();
        });
        poll->start(0);
    }
    // Does `act` as soon as the progress dialog shows, and notes what the
    // user saw then.
    void whenTheDialogShows(const std::function<void(QProgressDialog&)>& act) {
        auto* poll = new QTimer(QApplication::instance());
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, act] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QProgressDialog*>(w);
                if (!dialog || !dialog->isVisible()) continue;
                dialogTitles << dialog->windowTitle();
                busyCursor =
                    QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                poll->stop();  // `act` may run an event loop of its own
                poll->deleteLater();
                act(*dialog);
                return;
            }
        });
        poll->start(0);
    }
    // Presses Cancel on the progress dialog as soon as one shows; the work
    // waits for the only worker thread until then.
    void cancelWhenTheDialogShows() {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] { cancelled.acquire(); });
        whenTheDialogShows([this](QProgressDialog& dialog) {
            QPushButton* cancel = dialog.findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            cancel->click();
            cancelled.release();
        });
    }
    // Saves into `target`, doing `act` while the dialog shows: the save then
    // goes on (or stops when `act` cancelled it).
    void saveHeldBy(MainWindow& saving, HeldSaveTarget& target, const std::function<void()>& act) {
        whenTheDialogShows([&target, act](QProgressDialog&) {
            act();
            target.drain();
        });
        prompts.saveAnswers.push_back(target.path());
        saving.controls().saveAction->trigger();
    }

    QTemporaryDir dir;
    int threads = 0;
    QSemaphore cancelled;
    QStringList dialogTitles;
    bool busyCursor = false;
};

TEST_F(BusyWorkTest, CancellingAnOpenLeavesPicturesAndStripAsTheyWere) {
    const Bitmap shown = patternBitmap(9, 6);
    install(shown);
    window.model().addKeptState();
    const QString other = dir.filePath(QStringLiteral("other.bmp"));
    putFile(other, bmp24Bytes(patternBitmap(300, 200)));

    cancelWhenTheDialogShows();
    prompts.openAnswers.push_back(other);
    controls().openAction->trigger();

    EXPECT_EQ(dialogTitles, QStringList{QStringLiteral("Opening")});
    EXPECT_TRUE(busyCursor);
    EXPECT_EQ(workingPicture(), shown);
    EXPECT_EQ(keptPicture(), shown);
    ASSERT_EQ(window.model().keptStates().size(), 1u);
    EXPECT_EQ(window.model().keptStates()[0], shown);
    EXPECT_FALSE(controls().reloadAction->isEnabled());
    EXPECT_TRUE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.errors.isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor stayed";
}

TEST_F(BusyWorkTest, CancellingASaveLeavesTheOldFileAsItWas) {
    install(patternBitmap(300, 200));
    for (const QString& name : {QStringLiteral("old.bmp"), QStringLiteral("old.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        const FileContents old(5000, 'o');
        writeWholeFile(path, old);
        dialogTitles.clear();

        cancelWhenTheDialogShows();
        prompts.saveAnswers.push_back(path);
        controls().saveAction->trigger();

        EXPECT_EQ(dialogTitles, QStringList{QStringLiteral("Saving")});
        EXPECT_TRUE(readWholeFile(path) == old) << "the old file was changed";
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        EXPECT_TRUE(prompts.errors.isEmpty());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the busy cursor stayed";
        QFile::remove(path);
    }
}

// What the user does in the window while the progress dialog shows waits
// for the work: it changes nothing meanwhile, then acts in order. A band
// whose button is released meanwhile ends then.
TEST_F(BusyWorkTest, InputToTheWindowWaitsForTheWorkAndThenActsInOrder) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    install(patternBitmap(1000, 1000));
    controls().strengthSlider->setFocus();
    QWindow* handle = window.windowHandle();
    const auto at = [this](QPoint p) { return controls().pictureView->mapTo(&window, p); };
    QTest::mousePress(handle, Qt::LeftButton, Qt::ControlModifier, at({5, 5}));
    QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, Qt::ControlModifier, at({20, 15}));
    ASSERT_TRUE(window.model().rubberBand().active);
    const Bitmap withBand = workingPicture();
    HeldSaveTarget target(dir.filePath(QStringLiteral("held.bmp")));
    ASSERT_TRUE(target.ready());

    bool unchangedMeanwhile = false;
    saveHeldBy(window, target, [&] {
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at({20, 15}));
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, at({30, 20}));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, at({30, 20}));
        QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, Qt::AltModifier, at({33, 22}));
        QTest::keyClick(handle, Qt::Key_End);
        unchangedMeanwhile = workingPicture() == withBand && window.model().rubberBand().active &&
            window.model().bulgeCentre() == QPoint(0, 0) && controls().strengthSlider->value() == 35;
    });
    EXPECT_EQ(dialogTitles, QStringList{QStringLiteral("Saving")});
    EXPECT_TRUE(unchangedMeanwhile);
    EXPECT_EQ(target.bytes(), 54u + 1000u * 3u * 1000u) << "the save was not carried out";

    QTest::qWait(0);  // the held input is delivered from the event loop
    EXPECT_FALSE(window.model().rubberBand().active) << "the release did not end the band";
    EXPECT_EQ(window.model().bulgeCentre(), QPoint(33, 22)) << "the press and the Alt-move came out of order";
    EXPECT_EQ(controls().strengthSlider->value(), 200) << "the key did not reach the slider";
    const Bitmap after = workingPicture();
    QTest::mouseEvent(QTest::MouseMove, handle, Qt::NoButton, Qt::NoModifier, at({10, 10}));
    EXPECT_TRUE(workingPicture() == after) << "a move without a button still draws a band";
    EXPECT_TRUE(prompts.errors.isEmpty());
}

// A held track press on the slider steps at its pace, but not while work
// runs (before its dialog comes up, which would take the focus and so end
// the press): the steps go on once it is over.
TEST_F(BusyWorkTest, TheSlidersRepeatWaitsForTheWork) {
    window.setBusyDelays({0, 1'000'000});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    install(patternBitmap(1000, 1000));
    StrengthSlider& slider = *controls().strengthSlider;
    const QPoint track = slider.mapTo(&window, QPoint(slider.handleRect().right() + 20, slider.height() / 2));
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, track);
    const int firstStep = slider.value();
    ASSERT_GT(firstStep, 35);
    HeldSaveTarget target(dir.filePath(QStringLiteral("held.bmp")));
    ASSERT_TRUE(target.ready());
    int valueMeanwhile = -1;
    whileWorkRuns([&] {
        QTest::qWait(3 * StrengthSlider::kRepeatMs);
        valueMeanwhile = slider.value();
        target.drain();
    });
    prompts.saveAnswers.push_back(target.path());
    controls().saveAction->trigger();
    EXPECT_EQ(valueMeanwhile, firstStep);
    EXPECT_TRUE(QTest::qWaitFor([&] { return slider.value() > firstStep; })) << "the steps did not go on";
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, track);
    QTest::qWait(0);
}

// Closing the window while the dialog shows cancels the work, as Cancel
// does, and closes the window once it has stopped.
TEST_F(BusyWorkTest, ClosingWhileTheDialogShowsCancelsAndThenCloses) {
    auto* closing = new MainWindow(prompts, testClipboard());
    const QPointer<MainWindow> watched(closing);
    closing->setBusyDelays({0, 0});
    closing->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(closing));
    closing->model().install(patternBitmap(1000, 1000));
    HeldSaveTarget target(dir.filePath(QStringLiteral("held.bmp")));
    ASSERT_TRUE(target.ready());
    saveHeldBy(*closing, target, [&] { closing->windowHandle()->close(); });
    EXPECT_EQ(dialogTitles, QStringList{QStringLiteral("Saving")});
    EXPECT_LT(target.bytes(), 54u + 1000u * 3u * 1000u) << "the save went on to the end";
    EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); })) << "the window stayed";
    EXPECT_TRUE(prompts.errors.isEmpty());
}

}  // namespace
