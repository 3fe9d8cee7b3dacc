#pragma once
// The program's own error type: every failure that reaches the user is one of
// these, carrying its kind and what fills the kind's message (Messages.h).
#include "imaging/Messages.h"

#include <QString>
#include <stdexcept>
#include <utility>

class Error : public std::runtime_error {
public:
    explicit Error(ErrorKind kind, MessageArgument argument = {})
        : std::runtime_error(messageFor(kind, argument).toStdString()), kind_(kind), argument_(std::move(argument)) {}

    ErrorKind kind() const { return kind_; }
    const MessageArgument& argument() const { return argument_; }
    // The text shown for it.
    QString message() const { return messageFor(kind_, argument_); }

private:
    ErrorKind kind_;
    MessageArgument argument_;
};
