#pragma once
// Shows that long work on the window's thread is going on: after about half
// a second a busy cursor; for work that can be cancelled (opening, saving),
// after about a second a modal progress dialog with Cancel. The work reports
// its progress (imaging/WorkProgress.h) and the window repaints between
// reports; the user's input waits until the work is done, so that nothing
// changes the pictures under it.
#include "imaging/WorkProgress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

struct BusyDelays {
    int cursorMs = 500;
    int dialogMs = 1000;
};

class BusyWork : public ProgressListener {
public:
    enum class Cancel { Offered, NotOffered };

    // Listens for the current thread's progress reports while it lives. The
    // progress dialog has `title` as its title and `label` as its text.
    BusyWork(QWidget* window, Cancel cancel, const QString& title = QString(), const QString& label = QString());
    ~BusyWork() override;
    BusyWork(const BusyWork&) = delete;
    BusyWork& operator=(const BusyWork&) = delete;

    bool Progressed(double done) override;

    // Whether some work is going on (events handled while it shows its
    // progress can find out so).
    static bool Running() { return running_ > 0; }

    // How long work runs before the cursor turns busy and before the
    // progress dialog comes up (tests shorten them).
    static inline BusyDelays delays;

private:
    QPointer<QWidget> window_;
    Cancel cancel_;
    QString title_;
    QString label_;
    QElapsedTimer clock_;
    qint64 lastEventsMs_ = -1000000;  // events run at the first report shown
    bool cursorShown_ = false;
    bool handlingEvents_ = false;
    std::unique_ptr<QProgressDialog> dialog_;
    ProgressListenerScope scope_;
    static inline int running_ = 0;
};
