#include "ui/BusyWork.h"

#include <QApplication>
#include <QProgressDialog>
#include <QWidget>

namespace {

// Steps of the progress bar, and how often the window gets to repaint.
constexpr int kBarSteps = 1000;
constexpr qint64 kEventsEveryMs = 40;

}  // namespace

BusyWork::BusyWork(QWidget* window, Cancel cancel, const QString& title, const QString& label)
    : window_(window), cancel_(cancel), title_(title), label_(label), scope_(*this) {
    clock_.start();
    ++running_;
}

BusyWork::~BusyWork() {
    --running_;
    dialog_.reset();
    if (cursorShown_) QApplication::restoreOverrideCursor();
}

bool BusyWork::Progressed(double done) {
    // Reports from work that the events handled here set off (a paint, say)
    // are not shown: the work showing its progress is this one.
    if (handlingEvents_) return true;
    const qint64 elapsed = clock_.elapsed();
    if (elapsed < delays.cursorMs) return true;
    if (!cursorShown_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorShown_ = true;
    }
    if (cancel_ == Cancel::Offered && !dialog_ && elapsed >= delays.dialogMs) {
        // Application-modal: while it shows, input cannot reach the window
        // whose pictures the work reads or replaces.
        dialog_ = std::make_unique<QProgressDialog>(label_, QStringLiteral("Cancel"), 0, kBarSteps, window_);
        dialog_->setWindowTitle(title_);
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setMinimumDuration(0);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->show();
    }
    if (dialog_) dialog_->setValue(static_cast<int>(done * kBarSteps));
    if (elapsed - lastEventsMs_ >= kEventsEveryMs) {
        lastEventsMs_ = elapsed;
        // Paints and the dialog's own input go through; the window's input
        // waits while no modal dialog holds it back.
        handlingEvents_ = true;
        QApplication::processEvents(dialog_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        handlingEvents_ = false;
    }
    return !(dialog_ && dialog_->wasCanceled());
}
