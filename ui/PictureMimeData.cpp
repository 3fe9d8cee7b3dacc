#include "ui/PictureMimeData.h"

#include "imaging/ThreadHandoffs.h"

#include "imaging/ClipboardPictures.h"
#include "imaging/Error.h"
#include "imaging/ImageConversion.h"
#include "imaging/MemoryBudget.h"
#include "imaging/WorkProgress.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kQtImage = QStringLiteral("application/x-qt-image");
const QString kPng = QStringLiteral("image/png");

// Waits for the future while the window goes on painting and answering other
// programs; the user's input waits in the queue. The work handed over under
// `key` (imaging/ThreadHandoffs.h).
template <typename T>
T waitAnswering(const QFuture<T>& future, const void* key) {
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    takeOver(key);
    return future.result();
}

}  // namespace

// One format's bytes being made, or made. Shared with the work and with a
// request waiting for it, so that either may outlive the clipboard's data
// (another program can take the clipboard while a request waits).
struct PictureMimeData::Encoding {
    WorkProgress progress;
    QFuture<QByteArray> bytes;
    MemoryCharge held;  // the bytes, while the clipboard holds them
};

PictureMimeData::PictureMimeData(const Bitmap& picture) : picture_(picture), formats_(copiedPictureFormats()) {
    encodingFor(kPng);
}

PictureMimeData::~PictureMimeData() {
    // Work no longer needed stops at its next report; the share of the
    // picture it holds goes with it.
    for (auto& [type, encoding] : encodings_) encoding->progress.cancel();
}

QStringList PictureMimeData::formats() const { return formats_; }

bool PictureMimeData::hasFormat(const QString& mimeType) const { return formats_.contains(mimeType); }

std::shared_ptr<PictureMimeData::Encoding> PictureMimeData::encodingFor(const QString& mimeType) const {
    // Qt's own image type carries PNG bytes: the same work serves both.
    const QString key = mimeType == kQtImage ? kPng : mimeType;
    std::shared_ptr<Encoding>& encoding = encodings_[key];
    if (!encoding) {
        encoding = std::make_shared<Encoding>();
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
    return encoding;
}

PictureMimeData::PendingBytes PictureMimeData::png() const {
    std::shared_ptr<Encoding> encoding = encodingFor(kPng);
    return {encoding->bytes, encoding};
}

QVariant PictureMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (!hasFormat(mimeType)) return QVariant();
    if (mimeType == kQtImage && type.id() == QMetaType::QImage) {
        // Qt asks for an image when it makes an X pixmap of the picture, or
        // for a caller of QClipboard::image().
        const Bitmap picture = picture_;
        handOver(&picture);
        const QFuture<QVariant> image = QtConcurrent::run([picture, key = &picture] {
            const WorkHandoff handoff(key);
            try {
                return QVariant(imageFromBitmap(picture));
            } catch (const Error&) {
                return QVariant();
            }
        });
        return waitAnswering(image, &picture);
        return waitAnswering(QtConcurrent::run([picture, key = &picture] {
                                 const WorkHandoff handoff(key);
                                 try {
                                     return QVariant(imageFromBitmap(picture));
                                 } catch (const Error&) {
                                     return QVariant();
                                 }
                             }),
                             &picture);
    }
    // Only locals from here on: this object may be gone once the wait ends.
    const std::shared_ptr<Encoding> encoding = encodingFor(mimeType);
    return waitAnswering(encoding->bytes, encoding.get());
}
