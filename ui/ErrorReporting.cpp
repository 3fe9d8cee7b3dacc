#include "ui/ErrorReporting.h"

#include "ui/Prompts.h"

QString WithFullStop(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void ShowError(Prompts& prompts, const QString& message) { prompts.ShowError(WithFullStop(message)); }
