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
jpeg_error_mgr* initJpegErrors(JpegErrorManager* err);

class WorkProgress;

// What cinfo->client_data points to: where progress goes, and whether the
// work was stopped through it.
struct JpegProgress {
    WorkProgress* progress = nullptr;
    bool cancelled = false;
};

// A progress monitor for the library: reports how far its passes have got
// and, when the work is to stop, notes it in the JpegProgress that
// cinfo->client_data points to and jumps back through the error exit.
void reportJpegProgress(j_common_ptr cinfo);

// After a jump back: WorkCancelled when the work was stopped, otherwise a
// Jpeg Error with the library's message code.
[[noreturn]] void throwJpegError(const JpegErrorManager& err, bool cancelled);
