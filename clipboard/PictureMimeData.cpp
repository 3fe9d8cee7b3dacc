#include "clipboard/PictureMimeData.h"

#include "imaging/Error.h"
#include "imaging/ImageConversion.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kQtImage = QStringLiteral("application/x-qt-image");

// Waits for the future while the window goes on painting and answering other
// programs; the user's input waits in the queue.
template <typename T>
T waitAnswering(const QFuture<T>& future) {
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        if (!future.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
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
        return waitAnswering(QtConcurrent::run([copied] {
            try {
                return QVariant(imageFromBitmap(copied->picture()));
            } catch (const Error&) {
                return QVariant();
            }
        }));
    }
    const CopiedPicture::PendingBytes pending = copied->bytes(mimeType);
    return waitAnswering(pending.bytes);
}
