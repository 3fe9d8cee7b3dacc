#pragma once
// The kinds of failure the program reports, and the text each one shows. The
// texts are written once, in Messages.cpp, and filled in with QString::arg.
#include <QString>

#include <variant>

// One kind a message; what fills its blank, when it has one, follows.
enum class ErrorKind {
    OutOfResources,
    RowOutOfRange,
    StreamRead,
    StreamWrite,
    BitmapNotValid,
    Jpeg,  // the library's message code
    JpegTooManyScans,  // the scan at which the file was refused
    CannotOpenFile,  // the file's full path
    NotARegularFile,  // the file's full path
    CannotCreateFile,  // the file's full path
    UnknownExtension,  // the extension as written in the name, without its dot
    UnsupportedClipboardFormat,
};

// What fills the blank of a kind's message: nothing, a path or an
// extension, or a number.
using MessageArgument = std::variant<std::monostate, QString, int>;

// The text shown for an error of `kind`, with `argument` in its blank. The
// argument goes in as it is: a "%1" inside a path stays "%1".
QString messageFor(ErrorKind kind, const MessageArgument& argument = {});
