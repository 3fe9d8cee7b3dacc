// The JPEG codecs against independent clients of the very library the
// program links: the writer's bytes must equal cjpeg's, the reader's pixels
// djpeg's, on small synthetic pictures in every sampling and coding form.
#include "CodecTestSupport.h"
#include "imaging/codecs/JpegCodec.h"
#include "support/Errors.h"

#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

using namespace codec_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Reading the file, as work for the error checks.
auto reading(const Bytes& file) {
    return [file] { readJpeg(file); };
}

class JpegTools : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("cjpeg").isEmpty() || QStandardPaths::findExecutable("djpeg").isEmpty())
            GTEST_SKIP() << "cjpeg/djpeg (libjpeg-turbo-progs) not installed";
        ASSERT_TRUE(dir_.isValid());
    }
    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

    // cjpeg's file for the picture's pixels with the given options.
    Bytes cjpeg(const Bitmap& picture, QStringList options) {
        writeFileBytes(path("in.ppm"), toPpm(picture));
        options << "-outfile" << QString::fromStdString(path("cjpeg.jpg")) << QString::fromStdString(path("in.ppm"));
        QString errors;
        EXPECT_EQ(runProgram("cjpeg", options, &errors), 0) << errors.toStdString();
        return readFileBytes(path("cjpeg.jpg"));
    }

    // djpeg's pixels for a file; warnings (exit status 2) are fine.
    Bitmap djpeg(const Bytes& file, QStringList options) {
        writeFileBytes(path("in.jpg"), file);
        options << "-outfile" << QString::fromStdString(path("out.pnm")) << QString::fromStdString(path("in.jpg"));
        QString errors;
        const int status = runProgram("djpeg", options, &errors);
        EXPECT_TRUE(status == 0 || status == 2) << errors.toStdString();
        return fromPnm(readFileBytes(path("out.pnm")));
    }

private:
    QTemporaryDir dir_;
};

// The float DCT, fancy upsampling and block smoothing are djpeg's defaults
// apart from the DCT; -nosmooth would switch fancy upsampling off.
const QStringList kDjpegColour = {"-dct", "float"};
const QStringList kDjpegQuantised = {"-dct", "float", "-colors", "236"};

struct Form {
    const char* name;
    int width, height;
    QStringList cjpegOptions;
};

const Form kForms[] = {
    {"4:2:0", 37, 23, {}},
    {"4:2:2", 37, 23, {"-sample", "2x1"}},
    {"4:4:4", 37, 23, {"-sample", "1x1"}},
    {"progressive", 37, 23, {"-progressive"}},
    {"restart markers", 37, 23, {"-restart", "1"}},
    {"greyscale", 37, 23, {"-grayscale"}},
    {"one row", 29, 1, {}},
    {"one row greyscale", 29, 1, {"-grayscale"}},
    {"one pixel", 1, 1, {}},
    {"optimised tables", 20, 17, {"-optimize"}},
    {"arithmetic coding", 37, 23, {"-arithmetic"}},
    {"progressive greyscale", 37, 23, {"-grayscale", "-progressive"}},
    {"RGB components", 37, 23, {"-rgb"}},
};

TEST_F(JpegTools, WriterBytesEqualCjpeg) {
    for (const auto& [w, h] : {std::pair{37, 23}, {1, 1}, {29, 1}, {16, 16}, {1, 40}, {250, 130}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Bitmap picture = syntheticPhoto(w, h, static_cast<unsigned>(w * h));
        const Bytes ours = writeJpeg(picture, 60);
        const Bytes theirs = cjpeg(picture, {"-quality", "60", "-dct", "float"});
        EXPECT_TRUE(ours == theirs) << "sizes " << ours.size() << " and " << theirs.size();
    }
}

TEST_F(JpegTools, ReaderPixelsEqualDjpeg) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        const Bitmap picture = syntheticPhoto(form.width, form.height, 7);
        const Bytes file = cjpeg(picture, QStringList{"-quality", "75"} + form.cjpegOptions);
        const bool grey = form.cjpegOptions.contains("-grayscale");
        const Bitmap ours = readJpeg(file);
        EXPECT_EQ(firstDifference(djpeg(file, grey ? kDjpegQuantised : kDjpegColour), ours), "");
        // An 8-bit screen: colour pictures are reduced to 236 colours as well.
        const Bitmap quantised = readJpeg(file, 8);
        EXPECT_EQ(firstDifference(djpeg(file, kDjpegQuantised), quantised), "");
    }
}

TEST_F(JpegTools, GreyscaleIsDitheredToGreyLevels) {
    // A smooth ramp over 236 levels must show the dither pattern, all grey.
    Bitmap ramp(300, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 300; ++x) {
            const auto v = static_cast<std::uint8_t>(x * 255 / 299);
            setPixel(ramp, x, y, {v, v, v});
        }
    const Bitmap picture = readJpeg(cjpeg(ramp, {"-grayscale", "-quality", "95"}));
    bool differsFromRowAbove = false;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const Rgb c = pixelAt(picture, x, y);
            ASSERT_TRUE(c.r == c.g && c.g == c.b) << x << ", " << y;
            if (y > 0 && !(pixelAt(picture, x, y - 1) == c)) differsFromRowAbove = true;
        }
    EXPECT_TRUE(differsFromRowAbove);
}

// A progressive file whose last scan is repeated: the library only warns
// about the bogus progression, so a hostile file of thousands of scans would
// make decoding crawl. The reader stops such files; no encoder writes them.
// Repeated scans are decoded like djpeg while their blocks stay within the
// work budget; a file whose scans would walk a large picture hundreds of
// times is refused as such, not as a broken scan script.
TEST_F(JpegTools, ScansBeyondTheWorkBudgetAreRefused) {
    const Bytes progressive = cjpeg(syntheticPhoto(16, 16), {"-progressive"});
    const std::uint8_t sos[] = {0xFF, 0xDA};
    const auto lastScan = std::find_end(progressive.begin(), progressive.end() - 2, std::begin(sos), std::end(sos));
    ASSERT_NE(lastScan, progressive.end() - 2);
    const Bytes scan(lastScan, progressive.end() - 2);
    Bytes repeated(progressive.begin(), progressive.end() - 2);
    for (int i = 0; i < 1500; ++i) repeated.insert(repeated.end(), scan.begin(), scan.end());
    repeated.insert(repeated.end(), {0xFF, 0xD9});
    EXPECT_EQ(firstDifference(djpeg(repeated, kDjpegColour), readJpeg(repeated)), "");

    // 2000 × 2000 grey: 62 500 blocks, so 1500 scans visit 94 million blocks,
    // past 16 visits a block, 256 a byte of the file and the fixed allowance
    // of 2^25; the scan that first goes past is number
    // floor((2^25 + 16 × 62 500 + 256 × bytes) / 62 500) + 1.
    const Bytes hostile = progressiveGreyWithEmptyScans(2000, 2000, 1500);
    const std::uint64_t allowance = (std::uint64_t{1} << 25) + 16 * 62'500 + 256 * std::uint64_t{hostile.size()};
    const std::uint64_t refusedAt = allowance / 62'500 + 1;
    ASSERT_LT(refusedAt, 700u);  // empty scans buy next to nothing
    EXPECT_THAT(reading(hostile), throwsError(ErrorKind::JpegTooManyScans, static_cast<int>(refusedAt)));
    EXPECT_NO_THROW(readJpeg(progressiveGreyWithEmptyScans(2000, 2000, 551)));
}

// A file with the most finely split scan script that libjpeg's encoder
// accepts: the DC coefficients in one scan, then every AC coefficient of every
// component on its own, first at 10 bits' shift, then refined bit by bit
// (1 + 3 × 63 × 11 = 2080 scans). cjpeg reads at most 100 scans from a script
// file, so the library is called directly.
Bytes encodeWith2080Scans(const Bitmap& picture) {
    std::vector<jpeg_scan_info> script;
    script.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int c = 0; c < 3; ++c)
        for (int k = 1; k < 64; ++k) {
            script.push_back({1, {c, 0, 0, 0}, k, k, 0, 10});
            for (int al = 9; al >= 0; --al) script.push_back({1, {c, 0, 0, 0}, k, k, al + 1, al});
        }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width());
    cinfo.image_height = static_cast<JDIMENSION>(picture.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.scan_info = script.data();
    cinfo.num_scans = static_cast<int>(script.size());
    jpeg_start_compress(&cinfo, TRUE);
    for (int y = 0; y < picture.height(); ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.constScanLine(y));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes file(out, out + size);
    std::free(out);
    return file;
}

TEST_F(JpegTools, FileWith2080ScansDecodesLikeDjpeg) {
    // A small picture, and one whose 2080 scans visit some 50 million blocks:
    // more than its blocks and the fixed allowance alone would allow, paid for
    // by the data the scans carry.
    for (const QSize size : {QSize(96, 64), QSize(2000, 1500)}) {
        SCOPED_TRACE(size.width());
        const Bytes file = encodeWith2080Scans(syntheticPhoto(size.width(), size.height(), 5));
        const std::uint8_t sos[] = {0xFF, 0xDA};
        std::size_t scans = 0;
        for (auto at = file.begin(); (at = std::search(at, file.end(), std::begin(sos), std::end(sos))) != file.end();
             ++at)
            ++scans;
        ASSERT_EQ(scans, 2080u);
        EXPECT_EQ(firstDifference(djpeg(file, kDjpegColour), readJpeg(file)), "");
    }
}

TEST_F(JpegTools, TruncatedFileDecodesToFullSizeLikeDjpeg) {
    const Bytes whole = cjpeg(syntheticPhoto(64, 48, 3), {"-quality", "80"});
    for (const std::size_t cut : {whole.size() - 2, whole.size() / 2, std::size_t{700}}) {
        SCOPED_TRACE(cut);
        const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const Bitmap ours = readJpeg(file);
        EXPECT_EQ(ours.width(), 64);
        EXPECT_EQ(ours.height(), 48);
        EXPECT_EQ(firstDifference(djpeg(file, kDjpegColour), ours), "");
    }
}

// The segments of a file as (marker, payload) pairs up to the scan data.
std::vector<std::pair<int, Bytes>> segmentsOf(const Bytes& file) {
    std::vector<std::pair<int, Bytes>> segments;
    std::size_t pos = 2;
    segments.push_back({file[1], {}});
    while (pos + 4 <= file.size() && file[pos] == 0xFF) {
        const int marker = file[pos + 1];
        const std::size_t length = std::size_t{file[pos + 2]} << 8 | file[pos + 3];
        segments.push_back({marker,
                            Bytes(file.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                  file.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length))});
        pos += 2 + length;
        if (marker == 0xDA) break;
    }
    return segments;
}

TEST(JpegWriter, WritesExactlyTheBaselineJfifSegments) {
    const Bytes file = writeJpeg(syntheticPhoto(21, 9), 60);
    const auto segments = segmentsOf(file);
    std::vector<int> markers;
    for (const auto& s : segments) markers.push_back(s.first);
    EXPECT_EQ(markers, (std::vector<int>{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
    ASSERT_EQ(segments.size(), 10u);
    EXPECT_EQ(segments[1].second, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    // Table 0 then 1, 8-bit entries in zigzag order: the first natural row
    // sits at zigzag positions 0, 1, 5, 6, 14, 15, 27, 28.
    const int firstRow[] = {0, 1, 5, 6, 14, 15, 27, 28};
    const int luminance[] = {13, 9, 8, 13, 19, 32, 41, 49};
    const int chrominance[] = {14, 14, 19, 38, 79, 79, 79, 79};
    ASSERT_EQ(segments[2].second.size(), 65u);
    ASSERT_EQ(segments[3].second.size(), 65u);
    EXPECT_EQ(segments[2].second[0], 0x00);
    EXPECT_EQ(segments[3].second[0], 0x01);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(segments[2].second[1 + firstRow[i]], luminance[i]);
        EXPECT_EQ(segments[3].second[1 + firstRow[i]], chrominance[i]);
    }
    EXPECT_EQ(segments[4].second, (Bytes{8, 0, 9, 0, 21, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
    EXPECT_EQ(segments[9].second, (Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
    // Only the end of image follows the scan data; no restart markers in it.
    EXPECT_EQ(file[file.size() - 2], 0xFF);
    EXPECT_EQ(file[file.size() - 1], 0xD9);
}

TEST(JpegCodecs, RoundTripKeepsSizeAndColours) {
    for (const auto& [w, h] : {std::pair{1, 1}, {33, 1}, {1, 17}, {40, 30}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Bitmap flat(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) setPixel(flat, x, y, {200, 100, 50});
        const Bitmap back = readJpeg(writeJpeg(flat, 60));
        ASSERT_EQ(back.width(), w);
        ASSERT_EQ(back.height(), h);
        const Rgb c = pixelAt(back, w / 2, h / 2);
        EXPECT_NEAR(c.r, 200, 3);
        EXPECT_NEAR(c.g, 100, 3);
        EXPECT_NEAR(c.b, 50, 3);
    }
}

TEST(JpegReader, LibraryErrorsCarryTheirCode) {
    EXPECT_THAT(reading({}), throwsError(ErrorKind::Jpeg, JERR_INPUT_EMPTY));
    EXPECT_THAT(reading({'B', 'M', 0, 0, 0, 0}), throwsError(ErrorKind::Jpeg, JERR_NO_SOI));
    Bytes noFrame = writeJpeg(syntheticPhoto(8, 8), 60);
    noFrame.resize(20);  // the header ends before any frame
    EXPECT_EQ(errorKindOf(reading(noFrame)), ErrorKind::Jpeg);
}

TEST(JpegReader, PictureBeyondTheBitmapCapIsRefusedBeforeDecoding) {
    Bytes file = writeJpeg(syntheticPhoto(8, 8), 60);
    // The frame header: marker, length, precision, then height and width.
    const std::uint8_t marker[] = {0xFF, 0xC0};
    const auto sof = std::search(file.begin(), file.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(sof, file.end());
    sof[5] = sof[7] = 0xFD;
    sof[6] = sof[8] = 0xE8;  // 65000 × 65000
    EXPECT_THAT(reading(file), throwsError(ErrorKind::OutOfResources));
}

// A CMYK file as Adobe programs write them: inverted ink values, Adobe marker.
Bytes cmykJpeg(int width, int height, const std::uint8_t cmyk[4]) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 4);
    for (int x = 0; x < width; ++x) std::copy(cmyk, cmyk + 4, row.begin() + 4 * x);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes file(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return file;
}

TEST(JpegReader, CmykFilesAreConvertedToColours) {
    const std::uint8_t inverted[4] = {255, 128, 0, 204};  // light left: 1, 0.5, 0 of 0.8
    for (int screenBits : {24, 8}) {
        const Bitmap picture = readJpeg(cmykJpeg(16, 16, inverted), screenBits);
        ASSERT_EQ(picture.width(), 16);
        const Rgb c = pixelAt(picture, 8, 8);
        EXPECT_NEAR(c.r, 204, 2);
        EXPECT_NEAR(c.g, 102, 2);
        EXPECT_NEAR(c.b, 0, 2);
    }
}

}  // namespace
