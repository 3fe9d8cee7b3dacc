#pragma once
// Checking failures by their kind: which kind of the program's Error a piece
// of work fails with, and a matcher for a kind with its argument. A failed
// check prints a kind as its message's text.
#include "imaging/Error.h"

#include <QString>

#include <gmock/gmock.h>

#include <optional>
#include <ostream>
#include <utility>

inline void PrintTo(ErrorKind kind, std::ostream* os) { *os << '"' << messageFor(kind).toStdString() << '"'; }
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

// The kind of the Error that `work` throws, or nullopt when it finishes.
template <class Work>
std::optional<ErrorKind> errorKindOf(Work&& work) {
    try {
        std::forward<Work>(work)();
    } catch (const Error& e) {
        return e.kind();
    }
    return std::nullopt;
}

// Matches work that throws an Error of `kind` with `argument` (none for the
// kinds without a blank).
inline auto throwsError(ErrorKind kind, const MessageArgument& argument = {}) {
    return testing::Throws<Error>(testing::AllOf(testing::Property("Kind", &Error::kind, kind),
                                                 testing::Property("Argument", &Error::argument, argument)));
}
