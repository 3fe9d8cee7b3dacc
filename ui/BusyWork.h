#pragma once
// Runs long work (reading and decoding a file, encoding and writing one,
// decoding a paste) on a worker thread while the window's thread waits in an
// event loop of its own: the window repaints and answers other programs, and
// the user's input waits until the work is done (HeldInput), so that nothing
// changes the pictures under it. After about half a second the cursor turns
// busy; for work that can be cancelled (opening, saving, pasting), after about
// a second a progress dialog with Cancel comes up. Closing the window cancels
// the work and closes the window once it has stopped, dialog or not. The work reports to, and is
// cancelled through, the WorkProgress it is given; the editing model and the
// widgets are touched only by the caller, once run() has returned.
#include "imaging/WorkProgress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QEventLoop;
class QProgressDialog;
class QWidget;

// How long work runs before the cursor turns busy and before the progress
// dialog comes up.
struct BusyDelays {
    int cursorMs = 500;
    int dialogMs = 1000;
};

class BusyWork {
public:
    enum class Cancel { Offered, NotOffered };

    // The busy cursor and the progress dialog come up after `delays`; the
    // dialog has `title` as its title and `label` as its text.
    BusyWork(QWidget* window, BusyDelays delays, Cancel cancel, const QString& title = QString(),
             const QString& label = QString());
    ~BusyWork();
    BusyWork(const BusyWork&) = delete;
    BusyWork& operator=(const BusyWork&) = delete;

    // Runs work(progress) on a worker thread and returns its result once it
    // has finished; what the work throws is thrown here (WorkCancelled when
    // the user cancelled it).
    template <typename Work>
    auto run(Work&& work) -> std::invoke_result_t<Work&, WorkProgress*> {
        using Result = std::invoke_result_t<Work&, WorkProgress*>;
        if constexpr (std::is_void_v<Result>) {
            runOnWorker([&] { work(&progress_); });
        } else {
            std::optional<Result> result;
            runOnWorker([&] { result.emplace(work(&progress_)); });
            return std::move(*result);
        }
    }

    // Whether some work is going on (events handled while it runs can find
    // out so).
    static bool running() { return current_ != nullptr; }
    // Asks the work going on to stop, and closes the window once it has
    // (the user closed the window while the work ran).
    static void cancelAndClose(QWidget* window);

private:
    void runOnWorker(const std::function<void()>& job);
    // Shows the busy cursor and the dialog once their time has come, and the
    // work's progress on the dialog.
    void showProgress(QEventLoop& loop);

    QPointer<QWidget> window_;
    BusyDelays delays_;
    Cancel cancel_;
    QString title_;
    QString label_;
    WorkProgress progress_;
    QElapsedTimer clock_;
    bool cursorShown_ = false;
    std::unique_ptr<QProgressDialog> dialog_;
    BusyWork* outer_ = nullptr;
    // The work going on (window's thread only); work started while another
    // runs (a paint, say) nests inside it. Process-wide, as the event loop
    // that runs while work waits is: it handles every window's events, so
    // whether some work is going on is a fact of the program, not of a
    // window. The window to close once the outermost work has ended goes
    // with it.
    static inline BusyWork* current_ = nullptr;
    static inline QPointer<QWidget> closeAfterWork_;
};
