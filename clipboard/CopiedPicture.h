#pragma once
// A copied picture as the clipboard offers it to other programs: a share of
// the picture (no pixels are copied, as with kept states) and its bytes in
// each offered format, made on worker threads: the PNG, which other programs
// ask for first, right from the copy on, across the cores; every other format
// when first asked for. Every member may be called from any thread: the
// window's, and the threads of the clipboard's transports.
#include "imaging/Bitmap.h"

#include <QByteArray>
#include <QFuture>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>

class CopiedPicture {
public:
    explicit CopiedPicture(const Bitmap& picture);
    // Work still making bytes nobody will take stops at its next report.
    ~CopiedPicture();
    CopiedPicture(const CopiedPicture&) = delete;
    CopiedPicture& operator=(const CopiedPicture&) = delete;

    const Bitmap& picture() const { return picture_; }
    // The MIME types offered: Qt's own image type, then every image format
    // Qt writes, PNG first.
    const QStringList& formats() const { return formats_; }

    // One format's bytes, being made or made (empty once made means the
    // making failed: out of memory), and what keeps them (and their memory
    // charge) alive while a transfer of them lasts. Qt's own image type is
    // PNG.
    struct PendingBytes {
        QFuture<QByteArray> bytes;
        std::shared_ptr<const void> keep;
    };
    PendingBytes bytes(const QString& mimeType);

    // The BMP is never made whole: a transfer takes it piece by piece, its
    // headers and then the picture's rows from the bottom up.
    static bool isStreamedFormat(const QString& mimeType);
    std::uint64_t streamedSize() const;
    // The streamed bytes from `offset` on into `into` (clipped to the end).
    void copyStreamed(std::uint64_t offset, std::span<std::uint8_t> into) const;

private:
    struct Encoding;

    const Bitmap picture_;
    const QStringList formats_;
    std::mutex mutex_;
    std::map<QString, std::shared_ptr<Encoding>> encodings_;  // under mutex_
};
