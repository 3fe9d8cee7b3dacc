#pragma once
// Shared plumbing for libjpeg: an error manager that turns the library's
// fatal errors into a jump back to the caller, and silences its messages.
//
// libjpeg is C: a C++ exception must never unwind through its frames. Each
// library call sequence therefore runs inside a function that sets a jump
// point with setjmp and holds no C++ object with a destructor; a fatal error
// jumps back there, and the caller turns the saved code into an Error.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Fills in the standard error handler with silent message output and an exit
// that jumps back to err->jump; returns what cinfo->err should point to.
jpeg_error_mgr* InitJpegErrors(JpegErrorManager* err);

// The message shown for a fatal libjpeg error: "JPEG error #<code>".
const char* JpegErrorText(int code, char (&buffer)[32]);
