/*
 * Turns libjpeg's fatal errors and cancellation into jumps back to the caller's setjmp.
 * initJpegErrors installs the jumping exit. reportJpegProgress notes a stop in client_data before
 * taking that exit, and throwJpegError then throws the matching exception.
 */
#include "imaging/codecs/JpegLibrary.h"

#include "imaging/Error.h"
#include "imaging/WorkProgress.h"

#include <cstdint>

namespace {

[[noreturn]] void jumpBack(j_common_ptr cinfo) {
    // The library's err points at pub, the first member, so it is also the whole
    // JpegErrorManager's address.
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::longjmp(err->jump, 1);
}

// Warnings and trace messages are never shown; a warning never stops decoding.
void silent(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* initJpegErrors(JpegErrorManager* err) {
    jpeg_error_mgr* pub = jpeg_std_error(&err->pub);
    pub->error_exit = jumpBack;
    pub->output_message = silent;
    return pub;
}

void reportJpegProgress(j_common_ptr cinfo) {
    const jpeg_progress_mgr& p = *cinfo->progress;
    // Non-positive counts become 1 so the total is never zero; e.g. 2 of 3 passes done, limit 100,
    // counter 40: 240 of 300.
    const auto limit = static_cast<std::uint64_t>(p.pass_limit > 0 ? p.pass_limit : 1);
    const auto passes = static_cast<std::uint64_t>(p.total_passes > 0 ? p.total_passes : 1);
    const auto done =
        static_cast<std::uint64_t>(p.completed_passes) * limit + static_cast<std::uint64_t>(p.pass_counter);
    auto* state = static_cast<JpegProgress*>(cinfo->client_data);
    if (!progressContinues(state->progress, done, passes * limit)) {
        state->cancelled = true;
        (*cinfo->err->error_exit)(cinfo);  // jumps back to the caller's setjmp
    }
}

void throwJpegError(const JpegErrorManager& err, bool cancelled) {
    if (cancelled) throw WorkCancelled();
    throw Error(ErrorKind::Jpeg, err.pub.msg_code);
}
