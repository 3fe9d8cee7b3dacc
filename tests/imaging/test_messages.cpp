// Every message the program shows, word for word, made from its kind and
// what fills its blank.
#include "imaging/Error.h"
#include "support/Errors.h"

#include <gtest/gtest.h>

namespace {

// Each kind's text is checked three ways that must all agree: the free function messageFor, an
// Error's message(), and the bytes of its what().
TEST(Messages, EachKindShowsItsOwnWords) {
    const struct {
        ErrorKind kind;
        // Empty braces give no argument, for kinds whose text has no blank; numbers fill the two
        // JPEG kinds, and strings fill the file and extension kinds.
        MessageArgument argument;
        const char* text;
    } cases[] = {
        {ErrorKind::OutOfResources, {}, "Out of system resources"},
        {ErrorKind::RowOutOfRange, {}, "Scan line index out of range"},
        {ErrorKind::StreamRead, {}, "Stream read error"},
        {ErrorKind::StreamWrite, {}, "Stream write error"},
        {ErrorKind::BitmapNotValid, {}, "Bitmap image is not valid"},
        {ErrorKind::Jpeg, 42, "JPEG error #42"},
        {ErrorKind::Jpeg, 0, "JPEG error #0"},
        {ErrorKind::JpegTooManyScans, 562, "JPEG file has too many scans for its picture size (refused at scan 562)"},
        {ErrorKind::CannotOpenFile, "/home/u/holiday.jpg", "Cannot open file /home/u/holiday.jpg"},
        {ErrorKind::NotARegularFile, "/tmp/x.bmp", "Cannot open file /tmp/x.bmp: it is not a regular file"},
        {ErrorKind::CannotCreateFile, "/tmp/no/x.bmp", "Cannot create file /tmp/no/x.bmp"},
        {ErrorKind::UnknownExtension, "PNG", "Unknown picture file extension (.PNG)"},
        {ErrorKind::UnknownExtension, "", "Unknown picture file extension (.)"},
        {ErrorKind::UnsupportedClipboardFormat, {}, "Unsupported clipboard format"},
        // What fills a blank goes in as written, also when it looks like a blank.
        {ErrorKind::CannotOpenFile, "/p/%1 and %2.bmp", "Cannot open file /p/%1 and %2.bmp"},
        {ErrorKind::UnknownExtension, "%1%2", "Unknown picture file extension (.%1%2)"},
        {ErrorKind::CannotCreateFile, "/home/zoë/Straße 1.jpg", "Cannot create file /home/zoë/Straße 1.jpg"},
    };
    for (const auto& c : cases) {
        // The expected text names the failing case in the report, because one kind can appear in
        // several cases.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(messageFor(c.kind, c.argument), QString::fromUtf8(c.text));
        const Error error(c.kind, c.argument);
        EXPECT_EQ(error.message(), QString::fromUtf8(c.text));
        // what() is compared byte for byte with the literal, so it must give the message as UTF-8,
        // the accented path included.
        EXPECT_STREQ(error.what(), c.text);
    }
}

}  // namespace
