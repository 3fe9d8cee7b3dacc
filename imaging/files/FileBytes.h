#pragma once
// Whole files in and out of memory.
#include <QString>

#include <cstdint>
#include <vector>

// The whole file; fails with "Cannot open file <name>", with the
// not-a-regular-file message for a FIFO, socket, device or folder (refused
// without blocking, before anything is read), and with "Out of system
// resources" beyond maxBytes (by default as much as the largest bitmap holds)
// or beyond the memory the process can get. Reports its progress
// (WorkProgress.h).
std::vector<std::uint8_t> ReadWholeFile(const QString& fileName);
std::vector<std::uint8_t> ReadWholeFile(const QString& fileName, qint64 maxBytes);

// Writes the bytes as the file's new content, replacing it only once all of
// them are on disk, so that a failed save leaves an existing file as it was.
// Fails with "Cannot create file <name>" when the file cannot be created and
// with "Stream write error" when the bytes cannot all be written. Reports its
// progress; when cancelled, an existing file stays as it was.
void WriteWholeFile(const QString& fileName, const std::vector<std::uint8_t>& bytes);
