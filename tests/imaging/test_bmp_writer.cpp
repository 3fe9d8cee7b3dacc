// The BMP writer's exact bytes, and written files read back by the reader.
#include "CodecTestSupport.h"
#include "imaging/codecs/BmpCodec.h"

#include <gtest/gtest.h>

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

}  // namespace
