#include "clipboard/CopiedPicture.h"

#include "imaging/ClipboardPictures.h"
#include "imaging/MemoryBudget.h"
#include "imaging/ThreadHandoffs.h"
#include "imaging/WorkProgress.h"
#include "imaging/codecs/BmpCodec.h"

#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kQtImage = QStringLiteral("application/x-qt-image");
const QString kPng = QStringLiteral("image/png");
const QString kBmp = QStringLiteral("image/bmp");

}  // namespace

// One format's bytes being made, or made. Shared with the work and with the
// transfers of it, so that either may outlive the copy (another program can
// take the clipboard while a transfer lasts).
struct CopiedPicture::Encoding {
    WorkProgress progress;
    QFuture<QByteArray> bytes;
    MemoryCharge held;  // the bytes, while someone holds them
};

CopiedPicture::CopiedPicture(const Bitmap& picture) : picture_(picture), formats_(copiedPictureFormats()) {
    bytes(kPng);
}

CopiedPicture::~CopiedPicture() {
    for (auto& [type, encoding] : encodings_) encoding->progress.cancel();
}

CopiedPicture::PendingBytes CopiedPicture::bytes(const QString& mimeType) {
    // Qt's own image type carries PNG bytes: the same work serves both.
    const QString key = mimeType == kQtImage ? kPng : mimeType;
    const std::lock_guard lock(mutex_);
    std::shared_ptr<Encoding>& encoding = encodings_[key];
    if (!encoding) {
        encoding = std::make_shared<Encoding>();
        // What the transfers take over once the bytes are made (ThreadHandoffs.h).
        handOver(encoding.get());
        encoding->bytes = QtConcurrent::run([picture = picture_, key, work = encoding.get(), keep = encoding] {
            const WorkHandoff handoff(work);
            try {
                QByteArray bytes = encodeCopiedPicture(picture, key, &work->progress);
                work->held = MemoryCharge(static_cast<std::uint64_t>(bytes.size()));
                return bytes;
            } catch (...) {
                return QByteArray();  // out of memory or cancelled: the other program gets nothing
            }
        });
    }
    return {encoding->bytes, encoding};
}

bool CopiedPicture::isStreamedFormat(const QString& mimeType) { return mimeType == kBmp; }

std::uint64_t CopiedPicture::streamedSize() const { return bmpFileSize(picture_); }

void CopiedPicture::copyStreamed(std::uint64_t offset, std::span<std::uint8_t> into) const {
    copyBmpBytes(picture_, offset, into);
}
