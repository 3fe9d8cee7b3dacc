#pragma once
// The library's internal module interfaces, which libjpeg-turbo installs as
// jpegint.h. The band readers use a few of them: the file decoder's entropy
// decoder (decode_mcu), input controller (finish_input_pass) and upsampler
// (need_context_rows), a band decompressor's inverse DCT table and colour
// converter. Each stands where it has stood since libjpeg 6b.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>
// jpegint.h must follow jpeglib.h.
#include <jpegint.h>

// jpegint.h defines these for the library's own sources.
#undef MAX
#undef MIN
