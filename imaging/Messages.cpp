/*
 * Looks up each error kind's English text and fills its "%1" blank through QString::arg. The
 * overload used depends on which alternative the variant holds. With a monostate the text comes
 * back unchanged, so a kind that has a blank but gets no argument shows "%1" as written.
 */
#include "imaging/Messages.h"

namespace {

// Each kind's text; "%1" is the blank its argument fills.
const char* textOf(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::OutOfResources: return "Out of system resources";
    case ErrorKind::RowOutOfRange: return "Scan line index out of range";
    case ErrorKind::StreamRead: return "Stream read error";
    case ErrorKind::StreamWrite: return "Stream write error";
    case ErrorKind::BitmapNotValid: return "Bitmap image is not valid";
    case ErrorKind::Jpeg: return "JPEG error #%1";
    case ErrorKind::JpegTooManyScans: return "JPEG file has too many scans for its picture size (refused at scan %1)";
    case ErrorKind::CannotOpenFile: return "Cannot open file %1";
    case ErrorKind::NotARegularFile: return "Cannot open file %1: it is not a regular file";
    case ErrorKind::CannotCreateFile: return "Cannot create file %1";
    case ErrorKind::UnknownExtension: return "Unknown picture file extension (.%1)";
    case ErrorKind::UnsupportedClipboardFormat: return "Unsupported clipboard format";
    }
    // Reached only for a value outside the enumerators, since each one returns above; it yields an
    // empty message.
    return "";
}

}  // namespace

QString messageFor(ErrorKind kind, const MessageArgument& argument) {
    QString text = QString::fromUtf8(textOf(kind));
    if (const auto* words = std::get_if<QString>(&argument)) return text.arg(*words);
    // The int overload writes the number in decimal: Jpeg with 42 gives "JPEG error #42".
    if (const auto* number = std::get_if<int>(&argument)) return text.arg(*number);
    return text;
}
