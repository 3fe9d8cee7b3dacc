// The BMP writer's exact bytes, and written files read back by the reader.
#include "CodecTestSupport.h"
#include "imaging/codecs/BmpCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

using namespace codec_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

// The 54 header bytes for a W × H picture whose pixel rows take S bytes.
Bytes headers(std::uint32_t w, std::uint32_t h, std::uint32_t s) {
    Bytes b = {'B', 'M'};
    auto add = [&](const Bytes& part) { b.insert(b.end(), part.begin(), part.end()); };
    add(le32(54 + s));
    add(le32(0));
    add(le32(54));
    add(le32(40));
    add(le32(w));
    add(le32(h));
    add({1, 0, 24, 0});
    add(le32(0));
    add(le32(s));
    for (int i = 0; i < 4; ++i) add(le32(0));
    return b;
}

TEST(BmpWriter, WritesExactBytes) {
    struct Case {
        int w, h;
        Bytes rows;  // bottom row first
    };
    const Case cases[] = {
        {1, 1, {3, 2, 1, 0}},
        {2, 1, {3, 2, 1, 6, 5, 4, 0, 0}},
        {4, 1, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {1, 2, {6, 5, 4, 0, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Bitmap picture(c.w, c.h);
        int n = 1;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x, n += 3)
                setPixel(
                    picture, x, y,
                    {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n + 1), static_cast<std::uint8_t>(n + 2)});
        Bytes expected = headers(static_cast<std::uint32_t>(c.w), static_cast<std::uint32_t>(c.h),
                                 static_cast<std::uint32_t>(c.rows.size()));
        expected.insert(expected.end(), c.rows.begin(), c.rows.end());
        EXPECT_EQ(writeBmp(picture), expected);
    }
    EXPECT_EQ(writeBmp(Bitmap(1, 1)).size(), 58u);
}

TEST(BmpWriter, ReadsBackPixelForPixel) {
    for (const auto& [w, h] : {std::pair{1, 1}, {5, 1}, {1, 7}, {31, 17}, {64, 3}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const Bitmap picture = syntheticPhoto(w, h, static_cast<unsigned>(w + h));
        EXPECT_EQ(firstDifference(picture, readBmp(writeBmp(picture))), "");
    }
}

// A transfer that never holds the file whole takes it a piece at a time:
// whatever the pieces, they add up to the file the writer writes, and a
// piece that reaches past the end is filled only up to it.
TEST(BmpWriter, CopiesTheSameBytesAPieceAtATime) {
    // Rows of 3 bytes and one of padding, 6 and two, 9 and three, 12 and none.
    for (const int w : {1, 2, 3, 4, 7}) {
        const Bitmap picture = syntheticPhoto(w, 3, static_cast<unsigned>(w));
        const Bytes whole = writeBmp(picture);
        ASSERT_EQ(bmpFileSize(picture), whole.size());
        const std::size_t row = static_cast<std::size_t>(Bitmap::strideFor(w));
        // Steady pieces across the headers' end and the rows' ends, and
        // pieces of changing sizes.
        const std::vector<std::vector<std::size_t>> piecings = {{1},
                                                                {2},
                                                                {3},
                                                                {5},
                                                                {53},
                                                                {54},
                                                                {55},
                                                                {row - 1},
                                                                {row},
                                                                {row + 1},
                                                                {whole.size()},
                                                                {whole.size() + 5},
                                                                {1, 7, 53, 2, row, 3},
                                                                {54 + row / 2, row + 2, 1}};
        for (const std::vector<std::size_t>& sizes : piecings) {
            SCOPED_TRACE("width " + std::to_string(w) + ", first piece " + std::to_string(sizes.front()));
            Bytes copied;
            for (std::size_t i = 0; copied.size() < whole.size(); ++i) {
                const std::size_t size = sizes[i % sizes.size()];
                Bytes piece(size + 4, 0xA5);
                copyBmpBytes(picture, copied.size(), std::span(piece).first(size));
                const std::size_t filled = std::min(size, whole.size() - copied.size());
                EXPECT_TRUE(std::all_of(piece.begin() + static_cast<std::ptrdiff_t>(filled), piece.end(),
                                        [](std::uint8_t b) { return b == 0xA5; }))
                    << "written past the piece or the file's end at " << copied.size();
                copied.insert(copied.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(filled));
            }
            EXPECT_EQ(copied, whole);
        }
        // At the end or past it, nothing is copied.
        Bytes after(8, 0xA5);
        copyBmpBytes(picture, whole.size(), after);
        copyBmpBytes(picture, whole.size() + 100, after);
        EXPECT_EQ(after, Bytes(8, 0xA5));
    }
}

}  // namespace
