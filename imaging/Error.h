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
        : std::runtime_error(MessageFor(kind, argument).toStdString()), kind_(kind), argument_(std::move(argument)) {}

    ErrorKind Kind() const { return kind_; }
    const MessageArgument& Argument() const { return argument_; }
    // The text shown for it.
    QString Message() const { return MessageFor(kind_, argument_); }

private:
    ErrorKind kind_;
    MessageArgument argument_;
};
