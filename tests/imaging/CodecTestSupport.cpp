/*
 * Test helpers that move pictures between the Bitmap's three-bytes-a-pixel rows and other forms:
 * RGB triples, binary PNM files, files on disk and hand-built BMP and JPEG byte streams. pixelAt
 * and setPixel are the only places that know the in-memory byte order, and toPpm, fromPnm and
 * firstDifference go through them. greyHeader builds the shared JPEG preamble that the two JPEG
 * builders extend with scan headers. runProgram starts an external tool and waits for it.
 */
#include "CodecTestSupport.h"

#include <QProcess>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace codec_test {

// Stored bytes run blue, green, red, so the triple is read back to front.
Rgb pixelAt(const Bitmap& picture, int x, int y) {
    const std::uint8_t* p = picture.constScanLine(y) + 3 * x;
    return {p[2], p[1], p[0]};
}

void setPixel(Bitmap& picture, int x, int y, Rgb colour) {
    std::uint8_t* p = picture.scanLine(y) + 3 * x;
    p[0] = colour.b;
    p[1] = colour.g;
    p[2] = colour.r;
}

Bitmap syntheticPhoto(int width, int height, unsigned seed) {
    Bitmap picture(width, height);
    // The seed is spread into a 32-bit state, which then advances once per pixel, so one seed
    // always gives the same picture.
    std::uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top four bits of the state, 0 to 15, minus 8 give noise from -8 to 7.
            const int noise = static_cast<int>(state >> 28) - 8;
            const int fx = width > 1 ? x * 255 / (width - 1) : 0;
            const int fy = height > 1 ? y * 255 / (height - 1) : 0;
            // Blue follows x, green follows y, and red is their mean plus 30 on alternate 7 × 5
            // cells. For example, width 256 and x = 255 give fx = 255, clamped back to 255 once
            // noise is added.
            const int values[3] = {fx, fy, (fx + fy) / 2 + ((x / 7 + y / 5) % 2) * 30};
            for (int c = 0; c < 3; ++c) {
                const int v = values[c] + noise;
                // Noise can push an edge value past 0 or 255, so it is clamped rather than
                // wrapped.
                row[3 * x + c] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return picture;
}

std::vector<std::uint8_t> toPpm(const Bitmap& picture) {
    const std::string header =
        "P6\n" + std::to_string(picture.width()) + " " + std::to_string(picture.height()) + "\n255\n";
    std::vector<std::uint8_t> file(header.begin(), header.end());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const Rgb c = pixelAt(picture, x, y);
            file.insert(file.end(), {c.r, c.g, c.b});
        }
    return file;
}

Bitmap fromPnm(const std::vector<std::uint8_t>& file) {
    // Header: magic, width, height, maximum, each separated by white space.
    std::size_t pos = 0;
    auto token = [&]() {
        while (pos < file.size() && std::isspace(file[pos])) ++pos;
        std::string t;
        while (pos < file.size() && !std::isspace(file[pos])) t += static_cast<char>(file[pos++]);
        return t;
    };
    const std::string magic = token();
    const int width = std::stoi(token());
    const int height = std::stoi(token());
    // The maximum is read before the magic is checked, so a file that is not PNM usually fails
    // here or in std::stoi, which throws on an empty or non-numeric token.
    if (std::stoi(token()) != 255) throw std::runtime_error("PNM: not 8-bit");
    // The token reader stops on the white space without consuming it, and that one byte separates
    // the header from binary samples that may themselves look like white space.
    ++pos;  // the single white space after the maximum
    const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    if (!channels) throw std::runtime_error("PNM: not P5 or P6");
    if (file.size() - pos < static_cast<std::size_t>(width) * height * channels) throw std::runtime_error("PNM: short");
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Samples follow the header in rows of width × channels bytes, in R, G, B order for
            // P6.
            const std::uint8_t* p = &file[pos + (static_cast<std::size_t>(y) * width + x) * channels];
            setPixel(picture, x, y, channels == 3 ? Rgb{p[0], p[1], p[2]} : Rgb{p[0], p[0], p[0]});
        }
    return picture;
}

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state is checked only after the write, which catches a failed open as well as a
    // short write.
    if (!out) throw std::runtime_error("cannot write " + path);
}

int runProgram(const QString& program, const QStringList& args, QString* errors) {
    QProcess process;
    process.start(program, args);
    // A program still running after 60 seconds counts as not run, and its standard error is not
    // collected.
    if (!process.waitForFinished(60000)) return -1;
    if (errors) *errors += QString::fromLocal8Bit(process.readAllStandardError());
    // A crash also reports -1, so a caller cannot tell it from a failure to start.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

namespace {

// The segments a one-component file needs before its scans: all quantiser
// steps 1, and DC and AC Huffman tables that each hold one 1-bit code for
// symbol 0 (DC difference 0, end of block), which the zero bits the library
// supplies for missing data decode to.
std::vector<std::uint8_t> greyHeader(int width, int height, std::uint8_t frameMarker) {
    std::vector<std::uint8_t> f = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    f.insert(f.end(), 64, 1);
    f.insert(
        f.end(),
        {0xFF, frameMarker, 0x00, 0x0B, 0x08, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
         static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 0x01, 0x01, 0x11, 0x00});
    for (const std::uint8_t tableClass : {0x00, 0x10}) {
        f.insert(f.end(), {0xFF, 0xC4, 0x00, 0x14, tableClass, 0x01});
        f.insert(f.end(), 15, 0);
        f.push_back(0x00);
    }
    return f;
}

}  // namespace

std::vector<std::uint8_t> bmpWithHeaders(const BmpFields& fields, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t> f = {'B', 'M'};
    // Fields are written little-endian, low byte first. A negative height such as -2 therefore
    // comes out as FE FF FF FF.
    const auto put = [&f](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) f.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    // The size counts only the 54 header bytes and the body. pixelOffset is taken as given, even
    // when it disagrees with the body.
    put(54 + body.size(), 4);
    put(0, 4);
    put(fields.pixelOffset, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(fields.width), 4);
    put(static_cast<std::uint32_t>(fields.height), 4);
    put(1, 2);
    put(static_cast<std::uint64_t>(fields.bits), 2);
    put(fields.compression, 4);
    put(fields.imageSize, 4);
    put(0, 8);  // densities
    put(fields.coloursUsed, 4);
    put(0, 4);  // important colours
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

std::vector<std::uint8_t> progressiveGreyWithEmptyScans(int width, int height, int acScans) {
    std::vector<std::uint8_t> f = greyHeader(width, height, 0xC2);
    // The DC scan covers coefficient 0 alone, and each AC scan repeats band 1 to 63. No entropy
    // data follows any of them.
    f.insert(f.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00});
    for (int i = 0; i < acScans; ++i) f.insert(f.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3F, 0x00});
    f.insert(f.end(), {0xFF, 0xD9});
    return f;
}

std::vector<std::uint8_t> baselineGreyHeaderOnly(int width, int height) {
    std::vector<std::uint8_t> f = greyHeader(width, height, 0xC0);
    // The file stops here, with no scan data and no end marker.
    f.insert(f.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    return f;
}

std::string firstDifference(const Bitmap& expected, const Bitmap& actual) {
    std::ostringstream out;
    if (expected.width() != actual.width() || expected.height() != actual.height()) {
        out << "size " << actual.width() << "x" << actual.height() << ", expected " << expected.width() << "x"
            << expected.height();
        return out.str();
    }
    // Rows are scanned top to bottom, so the difference reported is the first one in reading
    // order.
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const Rgb e = pixelAt(expected, x, y), a = pixelAt(actual, x, y);
            if (!(e == a)) {
                out << "pixel (" << x << ", " << y << ") is " << int(a.r) << "," << int(a.g) << "," << int(a.b)
                    << ", expected " << int(e.r) << "," << int(e.g) << "," << int(e.b);
                return out.str();
            }
        }
    return "";
}

}  // namespace codec_test
