/*
 * Adds the full stop to error messages and shows them through the current prompts as error boxes.
 */
#include "platform/Application.h"

#include "platform/Prompts.h"

namespace Application {

QString WithFullStop(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void ShowException(const QString& message) { Prompts::Current().ShowError(WithFullStop(message)); }

}  // namespace Application
