#pragma once
// The program's own error type: every failure that reaches the user is one of
// these, carrying the message text that is shown.
#include "imaging/Messages.h"

#include <QString>
#include <stdexcept>

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    explicit Error(const char* message) : std::runtime_error(message) {}

    QString Message() const { return QString::fromUtf8(what()); }
};
