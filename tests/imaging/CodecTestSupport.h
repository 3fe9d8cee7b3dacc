#pragma once
// Helpers shared by the codec tests: pictures from and to plain pixel lists,
// PNM files for the libjpeg command-line tools, and running those tools.
#include "imaging/Bitmap.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace codec_test {

struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

Rgb pixelAt(const Bitmap& picture, int x, int y);
void setPixel(Bitmap& picture, int x, int y, Rgb colour);

// A photo-like test picture: smooth gradients with a little noise.
Bitmap syntheticPhoto(int width, int height, unsigned seed = 1);

// Binary PPM (P6) of a picture, and a PPM or PGM file read back as a picture
// (grey values become blue = green = red).
std::vector<std::uint8_t> toPpm(const Bitmap& picture);
Bitmap fromPnm(const std::vector<std::uint8_t>& file);

std::vector<std::uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Runs a program, returns its exit status (-1 when it could not run); its
// standard error is appended to `errors` when given.
int runProgram(const QString& program, const QStringList& args, QString* errors = nullptr);

// The fields of a BMP file with a 40-byte info header, for files made by hand.
struct BmpFields {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t pixelOffset = 54;
    std::uint32_t coloursUsed = 0;
};
// A BMP file worked out field by field: the headers with `fields` (the file
// size counts `body` in, densities and important colours are 0), then
// `body` (a colour table, pixel data) as it stands.
std::vector<std::uint8_t> bmpWithHeaders(const BmpFields& fields, const std::vector<std::uint8_t>& body = {});

// A progressive greyscale JPEG file of width × height whose scans carry no
// data: one DC scan, then `acScans` scans of the same AC band (the shape of
// hostile files that make every scan walk the whole picture). Header only:
// a few bytes a scan whatever the picture's size.
std::vector<std::uint8_t> progressiveGreyWithEmptyScans(int width, int height, int acScans);
// A baseline greyscale JPEG file of width × height that ends after its
// first scan header.
std::vector<std::uint8_t> baselineGreyHeaderOnly(int width, int height);

// Where the first difference between two pictures lies, or "" when equal.
std::string firstDifference(const Bitmap& expected, const Bitmap& actual);

}  // namespace codec_test
