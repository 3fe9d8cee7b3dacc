#include "clipboard/PictureMimeData.h"

#include "imaging/Error.h"
#include "imaging/ImageConversion.h"
#include "imaging/ThreadHandoffs.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kQtImage = QStringLiteral("application/x-qt-image");

// Waits for the future while the window goes on painting and answering other
// programs; the user's input waits in the queue.
// The work handed its result over under `key` (imaging/ThreadHandoffs.h).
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

PictureMimeData::PictureMimeData(std::shared_ptr<CopiedPicture> copied) : copied_(std::move(copied)) {}

QStringList PictureMimeData::formats() const { return copied_->formats(); }

bool PictureMimeData::hasFormat(const QString& mimeType) const { return copied_->formats().contains(mimeType); }

QVariant PictureMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    if (!hasFormat(mimeType)) return QVariant();
    // Only locals from here on: this object may be gone once a wait ends.
    const std::shared_ptr<CopiedPicture> copied = copied_;
    if (mimeType == kQtImage && type.id() == QMetaType::QImage) {
        // Qt asks for an image when it makes an X pixmap of the picture, or
        // for a caller of QClipboard::image().
        handOver(copied.get());
        return waitAnswering(QtConcurrent::run([copied] {
                                 const WorkHandoff handoff(copied.get());
                                 try {
                                     return QVariant(imageFromBitmap(copied->picture()));
                                 } catch (const Error&) {
                                     return QVariant();
                                 }
                             }),
                             copied.get());
    }
    const CopiedPicture::PendingBytes pending = copied->bytes(mimeType);
    return waitAnswering(pending.bytes, pending.keep.get());
}
