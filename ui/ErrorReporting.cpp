/*
 * Shows messages in the prompts' error box, adding a full stop where needed.
 */
#include "ui/ErrorReporting.h"

#include "ui/Prompts.h"

QString withFullStop(const QString& message) {
    // Example: "Failed" gains a stop, but "Failed!" does not, because '!' sorts before '.'.
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void showError(Prompts& prompts, const QString& message) { prompts.showError(withFullStop(message)); }
