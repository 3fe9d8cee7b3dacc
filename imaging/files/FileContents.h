#pragma once
// A whole picture file held in memory while it is decoded.
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// A regular file is read with one read into storage that is not cleared
// first (the read fills it), so its bytes are written to memory once and the
// storage goes when this does, before the decoded picture is put in place.
// Anything else (a pipe, a device) goes through ReadWholeFile, which stops
// endless streams. Fails as ReadWholeFile does.
class FileContents {
public:
    explicit FileContents(const QString& fileName);

    std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }

private:
    std::unique_ptr<std::uint8_t[]> read_;
    std::vector<std::uint8_t> streamed_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};
