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

Rgb PixelAt(const Bitmap& picture, int x, int y);
void SetPixel(Bitmap& picture, int x, int y, Rgb colour);

// A photo-like test picture: smooth gradients with a little noise.
Bitmap SyntheticPhoto(int width, int height, unsigned seed = 1);

// Binary PPM (P6) of a picture, and a PPM or PGM file read back as a picture
// (grey values become blue = green = red).
std::vector<std::uint8_t> ToPpm(const Bitmap& picture);
Bitmap FromPnm(const std::vector<std::uint8_t>& file);

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Runs a program, returns its exit status (-1 when it could not run); its
// standard error is appended to `errors` when given.
int RunProgram(const QString& program, const QStringList& args, QString* errors = nullptr);

// Where the first difference between two pictures lies, or "" when equal.
std::string FirstDifference(const Bitmap& expected, const Bitmap& actual);

}  // namespace codec_test
