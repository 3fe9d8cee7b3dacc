// Long opens and saves show a busy cursor and a progress dialog whose Cancel
// leaves everything as it was. The delays are shortened to nothing, so the
// dialog comes up as the work starts, and the worker thread is held back
// until Cancel was pressed, so the work meets the cancel at its first report.
#include "imaging/files/FileBytes.h"
#include "support/PictureFiles.h"
#include "support/Pictures.h"
#include "support/WindowFixture.h"
#include "ui/BusyWork.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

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

    // Presses Cancel on the progress dialog as soon as one shows, and notes
    // what the user saw then; the work waits for the only worker thread
    // until then.
    void cancelWhenTheDialogShows() {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([this] { cancelled.acquire(); });
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QProgressDialog*>(w);
                if (!dialog || !dialog->isVisible()) continue;
                dialogTitles << dialog->windowTitle();
                busyCursor =
                    QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                QPushButton* cancel = dialog->findChild<QPushButton*>();
                ASSERT_NE(cancel, nullptr);
                cancel->click();
                cancelled.release();
                poll->deleteLater();
                return;
            }
        });
        poll->start(0);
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

}  // namespace
