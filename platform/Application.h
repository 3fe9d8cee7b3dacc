#pragma once
// The application object's services: its title, and the default error handler
// that every event handler runs under.
#include "imaging/Error.h"

#include <QString>

#include <exception>
#include <new>

namespace Application {

// The title shown in message boxes and the taskbar.
inline const QString kTitle = QStringLiteral("Wobblegon");

// The message as the error box shows it: with a full stop added when its last
// character sorts after ".".
QString WithFullStop(const QString& message);

// The default error handler: shows the message in an error box titled with the
// application's title. The event loop then goes on.
void ShowException(const QString& message);

// Runs an event handler; an error escaping it goes to the default error handler.
template <class Handler>
void Guarded(Handler&& handler) noexcept {
    try {
        handler();
    } catch (const Error& e) {
        ShowException(e.Message());
    } catch (const std::bad_alloc&) {
        ShowException(QString::fromUtf8(kOutOfResources));
    } catch (const std::exception& e) {
        ShowException(QString::fromUtf8(e.what()));
    }
}

}  // namespace Application
