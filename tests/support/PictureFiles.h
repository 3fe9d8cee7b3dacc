#pragma once
// Picture files for tests of opening and saving, made without the program's
// own codecs: a 24-bit BMP file built byte by byte, whole-file reads, and the
// test data folder.
#include "imaging/Bitmap.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

inline QString testDataPath(const QString& name) { return QStringLiteral(WOBBLEGON_TESTDATA "/") + name; }

inline QByteArray fileBytes(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

inline void putFile(const QString& name, const QByteArray& bytes) {
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

// The bytes of a plain 24-bit bottom-up BMP file of the bitmap.
inline QByteArray bmp24Bytes(const Bitmap& b) {
    const int stride = (b.width() * 3 + 3) / 4 * 4;
    const std::uint32_t imageSize = static_cast<std::uint32_t>(stride) * static_cast<std::uint32_t>(b.height());
    QByteArray out;
    auto u16 = [&](std::uint32_t v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    out.append("BM");
    u32(54 + imageSize);
    u16(0);
    u16(0);
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(b.width()));
    u32(static_cast<std::uint32_t>(b.height()));
    u16(1);
    u16(24);
    u32(0);
    u32(imageSize);
    u32(0);
    u32(0);
    u32(0);
    u32(0);
    for (int y = b.height() - 1; y >= 0; --y) {
        const std::uint8_t* row = b.constScanLine(y);
        out.append(reinterpret_cast<const char*>(row), b.width() * 3);
        out.append(QByteArray(stride - b.width() * 3, '\0'));
    }
    return out;
}
