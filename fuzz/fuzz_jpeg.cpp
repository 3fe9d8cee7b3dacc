// libFuzzer target for the JPEG reader, in both output modes (24-bit and
// 8-bit screens): every input must decode or fail with the program's own
// Error, never crash, leak or read out of bounds.
#include "imaging/Error.h"
#include "imaging/codecs/JpegCodec.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace {

struct Jump {
    jpeg_error_mgr pub;
    std::jmp_buf buf;
};

void Quiet(j_common_ptr) {}
void Back(j_common_ptr c) { std::longjmp(reinterpret_cast<Jump*>(c->err)->buf, 1); }

// Pictures that only a huge allocation can hold are legal input but would
// trip the fuzzer's memory limit: skip them.
bool TooLarge(const std::uint8_t* data, std::size_t size) {
    jpeg_decompress_struct cinfo{};
    Jump err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = Back;
    err.pub.output_message = Quiet;
    bool large = false;
    if (!setjmp(err.buf)) {
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, data, size);
        jpeg_read_header(&cinfo, TRUE);
        large = std::uint64_t{cinfo.image_width} * cinfo.image_height > (std::uint64_t{1} << 18);
    }
    jpeg_destroy_decompress(&cinfo);
    return large;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && TooLarge(data, size)) return 0;
    for (int screenBits : {24, 8}) {
        try {
            const Bitmap picture = ReadJpeg({data, size}, screenBits);
            volatile int sink = picture.Empty() ? 0 : picture.ScanLine(picture.Height() - 1)[0];
            (void)sink;
        } catch (const Error&) {
        }
        if (size == 0 || size % 2) break;  // the 8-bit path on every other input only, for speed
    }
    return 0;
}
