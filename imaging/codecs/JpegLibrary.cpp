#include "imaging/codecs/JpegLibrary.h"

#include "imaging/Messages.h"

namespace {

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Warnings and trace messages are never shown; a warning never stops decoding.
void Silent(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* InitJpegErrors(JpegErrorManager* err) {
    jpeg_error_mgr* pub = jpeg_std_error(&err->pub);
    pub->error_exit = JumpBack;
    pub->output_message = Silent;
    return pub;
}

const char* JpegErrorText(int code, char (&buffer)[32]) {
    std::snprintf(buffer, sizeof buffer, kJpegError, code);
    return buffer;
}
