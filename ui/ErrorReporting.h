#pragma once
// The default error handler: every slot of the window runs under it, and an
// error escaping a slot is shown in an error box; the event loop then goes on.
#include "imaging/Error.h"
#include "imaging/WorkProgress.h"

#include <QObject>
#include <QString>

#include <exception>
#include <new>
#include <utility>

class Prompts;

// The message as the error box shows it: with a full stop added when its last
// character sorts after ".".
QString withFullStop(const QString& message);

// Shows the message in an error box of the prompts, titled with the
// application's title.
void showError(Prompts& prompts, const QString& message);

// Runs `work`; the message of an error escaping it goes to `show`. Work that
// the user cancelled ends without a message. True when the work finished.
template <class Work, class Show>
bool runShowingErrors(Work&& work, Show&& show) {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const WorkCancelled&) {
    } catch (const Error& e) {
        show(e.message());
    } catch (const std::bad_alloc&) {
        show(messageFor(ErrorKind::OutOfResources));
    } catch (const std::exception& e) {
        show(QString::fromUtf8(e.what()));
    }
    return false;
}

// Runs `work`; an error escaping it goes to showError with the prompts.
template <class Work>
void reportingErrors(Prompts& prompts, Work&& work) noexcept {
    runShowingErrors(std::forward<Work>(work), [&prompts](const QString& message) { showError(prompts, message); });
}

// Connects a signal to a member slot that runs under reportingErrors, with
// the receiver's prompts (the window's).
template <class Sender, class Signal, class Receiver, class... SlotArgs>
QMetaObject::Connection connectReportingErrors(Sender* sender, Signal signal, Receiver* receiver,
                                               void (Receiver::*slot)(SlotArgs...)) {
    return QObject::connect(sender, signal, receiver, [receiver, slot](SlotArgs... args) {
        reportingErrors(receiver->prompts(), [&] { (receiver->*slot)(args...); });
    });
}
