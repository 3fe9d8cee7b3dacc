// The JPEG reader on several threads against the library's own serial
// decode with the reader's settings, driven here directly (float DCT, fancy
// upsampling, block smoothing; colours as blue-green-red, CMYK as inverted
// inks, greyscale dithered to 236 levels), on files from cjpeg and from the
// library's encoder in every coding and sampling form, cut into bands of
// every few block rows, at sizes that are no multiple of the block rows.
// Both ways of decoding on several threads are driven directly as well:
// entropy decoding ahead of the bands, by the program's Huffman decoder or
// by the library's (JpegBandReader.h), and the scan mapped in pieces with
// every band decoded whole (JpegMappedReader.h).
#include "CodecTestSupport.h"
#include "imaging/MemoryBudgetForTests.h"
#include "imaging/codecs/JpegBandReader.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/codecs/JpegDecoder.h"
#include "imaging/codecs/JpegMappedReader.h"
#include "support/Errors.h"
#include "support/ProgressRecorder.h"

#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

using namespace codec_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The library's decode of the whole file, row by row on this thread, or the
// code of the error it stops with.
struct LibraryDecode {
    jpeg_decompress_struct c{};
    struct Errors {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    } err{};
    bool grey = false, cmyk = false;

    LibraryDecode() {
        c.err = jpeg_std_error(&err.pub);
        err.pub.output_message = [](j_common_ptr) {};  // truncated and damaged files warn
        err.pub.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<Errors*>(common->err)->jump, 1); };
        jpeg_create_decompress(&c);
    }
    ~LibraryDecode() { jpeg_destroy_decompress(&c); }
    LibraryDecode(const LibraryDecode&) = delete;
    LibraryDecode& operator=(const LibraryDecode&) = delete;

    // No C++ object with a destructor lives in these two: an error jumps back.
    bool start(const Bytes& file) {
        if (setjmp(err.jump)) return false;
        jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&c, TRUE);
        c.dct_method = JDCT_FLOAT;
        c.do_fancy_upsampling = TRUE;
        c.do_block_smoothing = TRUE;
        grey = c.num_components == 1;
        cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
        if (grey) {
            c.quantize_colors = TRUE;
            c.desired_number_of_colors = 236;
        }
        c.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGR;
        jpeg_start_decompress(&c);
        return true;
    }
    bool rows(std::uint8_t* pixels, std::ptrdiff_t stride, JSAMPLE* row) {
        if (setjmp(err.jump)) return false;
        while (c.output_scanline < c.output_height) {
            std::uint8_t* out = pixels + static_cast<std::ptrdiff_t>(c.output_scanline) * stride;
            JSAMPROW rows[1] = {row};
            jpeg_read_scanlines(&c, rows, 1);
            for (JDIMENSION x = 0; x < c.output_width; ++x) {
                if (grey) {
                    out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = c.colormap[0][row[x]];
                } else if (cmyk) {
                    const unsigned k = row[4 * x + 3];
                    for (int i = 0; i < 3; ++i)
                        out[3 * x + i] = static_cast<std::uint8_t>((row[4 * x + 2 - i] * k + 127) / 255);
                } else {
                    std::copy_n(&row[3 * x], 3, out + 3 * x);
                }
            }
        }
        jpeg_finish_decompress(&c);
        return true;
    }
};

struct Outcome {
    Bitmap picture;
    int error = 0;  // the library's message code, when it failed
};

Outcome libraryOutcome(const Bytes& file) {
    LibraryDecode d;
    if (!d.start(file)) return {{}, d.err.pub.msg_code};
    Outcome o{Bitmap::uninitialised(static_cast<int>(d.c.output_width), static_cast<int>(d.c.output_height))};
    std::vector<JSAMPLE> row(static_cast<std::size_t>(d.c.output_width) *
                             static_cast<std::size_t>(d.c.output_components));
    if (!d.rows(o.picture.scanLine(0), o.picture.rowStride(), row.data())) o.error = d.err.pub.msg_code;
    return o;
}

Bitmap libraryDecode(const Bytes& file) {
    Outcome o = libraryOutcome(file);
    EXPECT_EQ(o.error, 0);
    return o.picture;
}

// A CMYK file from the library's encoder, stored as Adobe writes it
// (inverted inks); as YCCK, its luminance and black sampled 2 × 2.
Bytes cmykJpeg(const Bitmap& picture, bool ycck) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = static_cast<JDIMENSION>(picture.width());
    c.image_height = static_cast<JDIMENSION>(picture.height());
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    if (ycck) jpeg_set_colorspace(&c, JCS_YCCK);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(picture.width()) * 4);
    while (c.next_scanline < c.image_height) {
        const std::uint8_t* in = picture.constScanLine(static_cast<int>(c.next_scanline));
        for (int x = 0; x < picture.width(); ++x) {
            // Inks from the colours, the black from their mean.
            const auto k = static_cast<JSAMPLE>(255 - (in[3 * x] + in[3 * x + 1] + in[3 * x + 2]) / 6);
            row[4 * x] = in[3 * x + 2];
            row[4 * x + 1] = in[3 * x + 1];
            row[4 * x + 2] = in[3 * x];
            row[4 * x + 3] = k;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    Bytes file(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return file;
}

// The block rows (iMCU rows) of a file, as its header says.
int blockRowsOf(const Bytes& file) {
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&c, TRUE);
    const int rows = static_cast<int>(c.total_iMCU_rows);
    jpeg_destroy_decompress(&c);
    return rows;
}

enum class Way { Pipeline, Mapped };

// Decodes through one way on several threads itself: false when it declined
// the file.
bool decodeBy(Way way, const Bytes& file, const JpegBandOptions& options, Bitmap& picture,
              WorkProgress* progress = nullptr) {
    JpegDecoder d;
    d.reports.progress = progress;
    if (!readJpegHeader(d, file.data(), file.size(), 24) || !startJpegDecoder(d)) throwJpegDecoderError(d);
    if (!jpegFitsBands(d)) return false;
    picture = Bitmap::uninitialised(static_cast<int>(d.cinfo.output_width), static_cast<int>(d.cinfo.output_height));
    return way == Way::Pipeline ? readJpegInBands(d, file, picture, progress, options)
                                : readJpegMapped(d, file, picture, progress, options) == JpegMapping::Decoded;
}

class JpegBands : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("cjpeg").isEmpty())
            GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) not installed";
        ASSERT_TRUE(dir_.isValid());
    }

    // cjpeg's file for the picture's pixels with the given options.
    Bytes cjpeg(const Bitmap& picture, QStringList options) {
        const QString in = dir_.filePath(QStringLiteral("in.ppm")), out = dir_.filePath(QStringLiteral("out.jpg"));
        writeFileBytes(in.toStdString(), toPpm(picture));
        options << QStringLiteral("-outfile") << out << in;
        QString errors;
        EXPECT_EQ(runProgram(QStringLiteral("cjpeg"), options, &errors), 0) << errors.toStdString();
        return readFileBytes(out.toStdString());
    }

    // The file of a form for a picture: cjpeg's, or the library encoder's for CMYK.
    Bytes fileOf(const QStringList& form, const Bitmap& picture) {
        if (form.value(0) == QLatin1String("cmyk") || form.value(0) == QLatin1String("ycck"))
            return cmykJpeg(picture, form.value(0) == QLatin1String("ycck"));
        return cjpeg(picture, QStringList{QStringLiteral("-quality"), QStringLiteral("80")} + form);
    }

private:
    QTemporaryDir dir_;
};

struct Form {
    const char* name;
    QStringList options;  // cjpeg's, or "cmyk" / "ycck"
    bool bands;  // decoded in bands
    bool mapped;  // and mapped
};

const Form kForms[] = {
    {"4:2:0", {"-sample", "2x2"}, true, true},
    {"4:2:2", {"-sample", "2x1"}, true, true},
    {"4:4:4", {"-sample", "1x1"}, true, true},
    {"4:4:0", {"-sample", "1x2"}, true, true},
    {"4:1:1", {"-sample", "4x1"}, true, true},
    {"each component its own", {"-sample", "2x2,2x1,1x2"}, true, true},
    {"luminance 1 x 4, 3 x 1", {"-sample", "1x4,1x1,3x1"}, true, true},
    {"arithmetic coding", {"-arithmetic"}, true, false},
    {"restart markers every block row", {"-restart", "1"}, true, true},
    {"restart markers every 5 MCUs", {"-restart", "5B", "-sample", "1x2"}, true, true},
    {"optimised Huffman tables", {"-optimize"}, true, true},
    {"RGB components", {"-rgb"}, true, true},
    {"CMYK", {"cmyk"}, true, true},
    {"YCCK, 2 x 2 luminance and black", {"ycck"}, true, true},
    {"progressive", {"-progressive"}, false, false},
    {"greyscale", {"-grayscale"}, false, false},
};

// Heights that are no multiple of a block row (8 or 16 pixels) nor of the
// bands, a single column and a single row.
const QSize kSizes[] = {{61, 45}, {37, 130}, {1, 70}, {70, 1}, {200, 33}};

TEST_F(JpegBands, EveryFormDecodesLikeTheLibrary) {
    for (const Form& form : kForms)
        for (const QSize size : kSizes) {
            SCOPED_TRACE(std::string(form.name) + " " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            const Bytes file = fileOf(form.options, syntheticPhoto(size.width(), size.height(), 11));
            const Bitmap expected = libraryDecode(file);
            for (const int bandRows : {1, 2, 3}) {
                SCOPED_TRACE("bands of " + std::to_string(bandRows));
                const bool bands = form.bands && blockRowsOf(file) > bandRows;
                for (const int threads : {3, 8})
                    EXPECT_EQ(firstDifference(expected, readJpeg(file, 24, nullptr, {threads, bandRows})), "");
                for (const bool ownEntropy : {true, false}) {
                    Bitmap banded;
                    EXPECT_EQ(decodeBy(Way::Pipeline, file,
                                       {.threads = 2, .bandRows = bandRows, .ownEntropy = ownEntropy}, banded),
                              bands);
                    if (bands) {
                        EXPECT_EQ(firstDifference(expected, banded), "");
                    }
                }
                for (const int pieces : {1, 5}) {
                    SCOPED_TRACE("pieces " + std::to_string(pieces));
                    Bitmap mapped;
                    EXPECT_EQ(
                        decodeBy(Way::Mapped, file, {.threads = 4, .bandRows = bandRows, .scanPieces = pieces}, mapped),
                        bands && form.mapped);
                    if (bands && form.mapped) {
                        EXPECT_EQ(firstDifference(expected, mapped), "");
                    }
                }
            }
        }
}

// Pictures of a few megapixels in bands as the reader chooses them, on every
// thread of the pool, in the common samplings and with restart markers.
TEST_F(JpegBands, PhotosDecodeLikeTheLibraryInTheReadersOwnBands) {
    for (const QStringList& options : {QStringList{"-sample", "2x2"}, {"-sample", "1x1"}, {"-restart", "2"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const Bytes file = cjpeg(syntheticPhoto(1501, 1203, 5), QStringList{"-quality", "90"} + options);
        const Bitmap expected = libraryDecode(file);
        EXPECT_EQ(firstDifference(expected, readJpeg(file)), "");
        for (const Way way : {Way::Pipeline, Way::Mapped}) {
            Bitmap banded;
            ASSERT_TRUE(decodeBy(way, file, {.threads = 4}, banded));
            EXPECT_EQ(firstDifference(expected, banded), "");
        }
    }
}

// The scan cut into pieces anywhere: each piece's decoder finds its way into
// step with the real MCUs, or the piece before decodes on through it (a flat
// picture, whose MCUs all look alike, can keep a guess out of step for good).
// A file that goes on after its end (pictures appended) maps its own scan.
TEST_F(JpegBands, ScansCutAnywhereMapLikeTheLibrary) {
    Bitmap flat(640, 480);
    Bitmap stripes(640, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) setPixel(stripes, x, y, x % 16 < 8 ? Rgb{200, 40, 90} : Rgb{20, 140, 230});
    const Bytes photo = cjpeg(syntheticPhoto(600, 400, 8), {"-quality", "92"});
    Bytes appended = photo;
    appended.insert(appended.end(), photo.begin(), photo.end());
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"photo", photo},
        {"photo, restart markers every 3 MCUs", cjpeg(syntheticPhoto(600, 400, 8), {"-restart", "3B"})},
        {"flat", cjpeg(flat, {"-quality", "75"})},
        {"stripes", cjpeg(stripes, {"-quality", "75", "-sample", "1x1"})},
        {"another picture after the end", appended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bitmap expected = libraryDecode(c.file);
        for (const int pieces : {2, 7, 31, 64}) {
            SCOPED_TRACE(pieces);
            Bitmap mapped;
            ASSERT_TRUE(decodeBy(Way::Mapped, c.file, {.threads = 4, .bandRows = 2, .scanPieces = pieces}, mapped));
            EXPECT_EQ(firstDifference(expected, mapped), "");
        }
    }
}

// Damaged files decode as the library decodes them (its warnings fill what
// is missing with grey): mapping declines what the library warns about,
// the library's entropy decoding takes them. A file that goes on after its scan fails with the
// library's error, whichever way it is read.
TEST_F(JpegBands, DamagedFilesDecodeAndFailLikeTheLibrary) {
    const Bytes whole = cjpeg(syntheticPhoto(120, 150, 3), {"-quality", "85"});
    const std::uint8_t sos[] = {0xFF, 0xDA};
    const auto scan = std::search(whole.begin(), whole.end(), std::begin(sos), std::end(sos));
    ASSERT_NE(scan, whole.end());
    const auto dataAt = static_cast<std::size_t>(scan - whole.begin()) + 14;  // after a 3-component scan header

    // Bytes of garbage (which may happen to hold valid codes), a run of
    // ones no Huffman table has a code for, and data cut short.
    const std::size_t middle = dataAt + (whole.size() - dataAt) / 3;
    Bytes garbage = whole;
    std::fill_n(garbage.begin() + static_cast<std::ptrdiff_t>(middle), 40, 0x5A);
    Bytes badCodes = whole;
    for (std::size_t i = middle; i < middle + 40; i += 2) {
        badCodes[i] = 0xFF;
        badCodes[i + 1] = 0x00;
    }
    Bytes truncated(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(dataAt + 2000));
    for (const Bytes* file : {&garbage, &badCodes, &truncated}) {
        SCOPED_TRACE(file == &garbage ? "garbage" : file == &badCodes ? "bad codes" : "truncated");
        const Bitmap expected = libraryDecode(*file);
        for (const int bandRows : {1, 3}) {
            Bitmap banded;
            const bool mapped =
                decodeBy(Way::Mapped, *file, {.threads = 4, .bandRows = bandRows, .scanPieces = 3}, banded);
            if (file != &garbage) {
                EXPECT_FALSE(mapped);
            } else if (mapped) {
                EXPECT_EQ(firstDifference(expected, banded), "");
            }
            ASSERT_TRUE(decodeBy(Way::Pipeline, *file, {.threads = 4, .bandRows = bandRows}, banded));
            EXPECT_EQ(firstDifference(expected, banded), "");
            EXPECT_EQ(firstDifference(expected, readJpeg(*file, 24, nullptr, {8, bandRows})), "");
        }
    }

    // A second scan in a single-scan file: the library stops at it.
    Bytes twoScans(whole.begin(), whole.end() - 2);
    twoScans.insert(twoScans.end(), scan, whole.end());
    for (const int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        EXPECT_THAT(
            [&] {
                readJpeg(twoScans, 24, nullptr, {threads, 1});
            },
            throwsError(ErrorKind::Jpeg, JERR_EOI_EXPECTED));
    }
}

// Files damaged anywhere in their data, a few bytes at a time: whatever the
// bytes become (valid codes, bad codes, markers, an early end), the reader
// gives the library's pixels, or fails with the library's error, on every
// number of threads.
TEST_F(JpegBands, FilesDamagedAnywhereDecodeLikeTheLibrary) {
    const Bytes whole = cjpeg(syntheticPhoto(300, 200, 6), {"-quality", "85", "-restart", "7B"});
    const Bytes plain = cjpeg(syntheticPhoto(300, 200, 6), {"-quality", "85"});
    std::uint32_t seed = 2024;
    const auto next = [&](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (const Bytes* original : {&plain, &whole}) {
        const std::uint8_t sos[] = {0xFF, 0xDA};
        const auto dataAt = static_cast<std::uint32_t>(
            std::search(original->begin(), original->end(), std::begin(sos), std::end(sos)) - original->begin() + 14);
        for (int variant = 0; variant < 40; ++variant) {
            Bytes file = *original;
            for (int n = 0; n <= variant % 4; ++n) {
                const std::uint32_t at = dataAt + next(static_cast<std::uint32_t>(file.size()) - dataAt);
                file[at] = next(4) == 0 ? 0xFF : static_cast<std::uint8_t>(next(256));
            }
            SCOPED_TRACE(std::string(original == &plain ? "plain " : "restart markers ") + std::to_string(variant));
            const Outcome expected = libraryOutcome(file);
            for (const int threads : {3, 8}) {
                for (const int bandRows : {1, 0}) {
                    if (expected.error) {
                        EXPECT_THAT(
                            [&] {
                                readJpeg(file, 24, nullptr, {threads, bandRows});
                            },
                            throwsError(ErrorKind::Jpeg, expected.error));
                    } else {
                        EXPECT_EQ(firstDifference(expected.picture, readJpeg(file, 24, nullptr, {threads, bandRows})),
                                  "");
                    }
                }
            }
        }
    }
}

// Cancel stops the decode at any report, on one thread or several, mapped
// or not; the work then ends with WorkCancelled. The calling thread reports
// every block row, piece and band, whichever thread did it.
TEST_F(JpegBands, CancelStopsTheDecodeAtAnyReport) {
    const Bytes file = cjpeg(syntheticPhoto(300, 410, 9), {"-quality", "85"});
    for (const int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        ProgressRecorder all;
        readJpeg(file, 24, &all, {threads, 1});
        ASSERT_GT(all.reports(), 20);
        for (const int stopAt : {1, 2, all.reports() / 2, all.reports() - 1, all.reports()}) {
            SCOPED_TRACE(stopAt);
            ProgressRecorder recorder(stopAt);
            EXPECT_THROW(readJpeg(file, 24, &recorder, {threads, 1}), WorkCancelled);
            EXPECT_EQ(recorder.reports(), stopAt);
        }
    }
    // Cancelled before it starts.
    for (const Way way : {Way::Pipeline, Way::Mapped}) {
        ProgressRecorder cancelled;
        cancelled.cancel();
        Bitmap banded;
        EXPECT_THROW(decodeBy(way, file, {.threads = 4, .bandRows = 1}, banded, &cancelled), WorkCancelled);
    }
}

// The memory both ways hold besides the picture (coefficient rows, the
// scan's map, band decompressors) is one block for the memory check:
// refused, they decline before decoding anything and the reader decodes on
// one thread, to the same pixels.
TEST_F(JpegBands, RefusedMemoryLeavesTheDecodeToOneThread) {
    // Wide and low: the picture is small beside what its bands hold.
    const Bytes file = cjpeg(syntheticPhoto(2000, 70, 4), {"-quality", "85"});
    const Bitmap expected = libraryDecode(file);
    struct Bound {
        Bound() { setLargestCheckedBlock(std::uint64_t{1} << 20); }
        ~Bound() { setLargestCheckedBlock(0); }
    };
    for (const Way way : {Way::Pipeline, Way::Mapped}) {
        {
            const Bound bound;
            Bitmap banded;
            EXPECT_FALSE(decodeBy(way, file, {.threads = 8, .bandRows = 1}, banded));
        }
        Bitmap banded;
        EXPECT_TRUE(decodeBy(way, file, {.threads = 8, .bandRows = 1}, banded));
        EXPECT_EQ(firstDifference(expected, banded), "");
    }
    // Whatever the check allows, the reader's pixels stay the library's.
    for (const std::uint64_t largest : {std::uint64_t{3} << 20, std::uint64_t{4} << 20, std::uint64_t{6} << 20}) {
        SCOPED_TRACE(largest);
        setLargestCheckedBlock(largest);
        try {
            EXPECT_EQ(firstDifference(expected, readJpeg(file, 24, nullptr, {8, 1})), "");
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::OutOfResources);
        }
        setLargestCheckedBlock(0);
    }
}

}  // namespace
