#include "ui/BusyWork.h"

#include "editing/WorkUnderWay.h"
#include "imaging/ThreadHandoffs.h"
#include "ui/HeldInput.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace {

// Steps of the progress bar, and how often the busy cursor and the dialog
// are brought up to date.
constexpr int kBarSteps = 1000;
constexpr int kShowEveryMs = 40;

}  // namespace

BusyWork::BusyWork(QWidget* window, BusyDelays delays, Cancel cancel, const QString& title, const QString& label)
    : window_(window), delays_(delays), cancel_(cancel), title_(title), label_(label), outer_(current_) {
    current_ = this;
}

BusyWork::~BusyWork() {
    current_ = outer_;
    dialog_.reset();
    if (cursorShown_) QApplication::restoreOverrideCursor();
    if (!current_ && closeAfterWork_) {
        QTimer::singleShot(0, closeAfterWork_.data(), &QWidget::close);
        closeAfterWork_.clear();
    }
}

void BusyWork::cancelAndClose(QWidget* window) {
    for (BusyWork* work = current_; work; work = work->outer_) work->progress_.cancel();
    closeAfterWork_ = window;
    // What the user did in the window before closing it goes with it.
    HeldInput::discard();
}

void BusyWork::runOnWorker(const std::function<void()>& job) {
    clock_.start();
    std::exception_ptr failure;
    handOver(&failure);
    QFuture<void> done = QtConcurrent::run([&job, &failure] {
        const WorkHandoff handoff(&failure);
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(done);
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, &loop, [this, &loop] { showProgress(loop); });
    ticks.start(kShowEveryMs);
    // Whatever this loop runs leaves the model alone, and the user's input
    // waits: until the dialog comes up in Qt's queue, then in HeldInput,
    // while the dialog's own goes through.
    const WorkUnderWay underWay;
    const HeldInput::Hold holdInput;
    showProgress(loop);
    while (!done.isFinished()) loop.exec(dialog_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    done.waitForFinished();
    takeOver(&failure);
    if (failure) std::rethrow_exception(failure);
}

void BusyWork::showProgress(QEventLoop& loop) {
    const qint64 elapsed = clock_.elapsed();
    if (elapsed < delays_.cursorMs) return;
    if (!cursorShown_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorShown_ = true;
    }
    if (cancel_ == Cancel::Offered && !dialog_ && elapsed >= delays_.dialogMs) {
        dialog_ = std::make_unique<QProgressDialog>(label_, QStringLiteral("Cancel"), 0, kBarSteps, window_);
        dialog_->setWindowTitle(title_);
        // Not modal: a modal dialog would block the window, which then would
        // not even hear a close request. Its input is held back instead.
        dialog_->setWindowModality(Qt::NonModal);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        QObject::connect(dialog_.get(), &QProgressDialog::canceled, [this] { progress_.cancel(); });
        dialog_->show();
        HeldInput::letThrough(dialog_->windowHandle());
        loop.quit();  // the loop starts again, now taking input
    }
    if (!dialog_) return;
    if (dialog_->wasCanceled()) progress_.cancel();
    dialog_->setValue(static_cast<int>(progress_.share() * kBarSteps));
}
