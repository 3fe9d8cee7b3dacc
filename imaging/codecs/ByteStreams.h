#pragma once
// Where a codec's bytes come from and where they go: bytes already in memory,
// or a file read and written piece by piece, so that a picture's file need
// not be held in memory in one block besides the picture.
#include <cstddef>
#include <cstdint>
#include <span>

// Bytes to read at any offset.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // How many bytes there are (for a file, its size when it was opened).
    virtual std::uint64_t size() const = 0;

    // The bytes [offset, offset + count) where they already lie in memory,
    // all of them inside size(); nullptr for a source that must read them.
    virtual const std::uint8_t* inPlace(std::uint64_t offset, std::uint64_t count) const {
        static_cast<void>(offset), static_cast<void>(count);
        return nullptr;
    }

    // Reads the bytes from `offset` on into the places in turn, `length`
    // bytes into each, and stops early only where the bytes end (a file that
    // shrank meanwhile ends where it now ends). Returns how many bytes it
    // read; fails with "Stream read error".
    virtual std::uint64_t readInto(std::uint64_t offset, std::size_t length, std::span<std::uint8_t* const> places) = 0;
};

// Bytes to write one after another.
class ByteSink {
public:
    virtual ~ByteSink() = default;

    // Appends the pieces in order. Fails with "Stream write error" when they
    // cannot all be written.
    virtual void write(std::span<const std::span<const std::uint8_t>> pieces) = 0;
};
