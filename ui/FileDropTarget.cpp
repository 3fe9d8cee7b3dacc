#include "ui/FileDropTarget.h"

#include "imaging/files/FileKinds.h"
#include "imaging/files/FileNames.h"
#include "imaging/platform/FileAccess.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace {

// A drop is taken when it carries at least one local file or folder.
bool carriesLocalFiles(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    const QList<QUrl> urls = data->urls();
    return std::ranges::any_of(urls, [](const QUrl& url) { return !droppedFileName(url).isEmpty(); });
}

// Whether a drop would open a file: the first dropped file (folders and other
// URLs left out, as the drop leaves them out) has a name a drop opens.
bool opensAFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls()) {
        const QString name = droppedFileName(url);
        if (!name.isEmpty() && !isFolder(fileNameBytes(name))) return isDroppablePicture(name);
    }
    return false;
}

}  // namespace

QString droppedFileName(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) return QString();
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) return QString();
    // QUrl::toLocalFile would decode the bytes as UTF-8, losing any that are not.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // No file's name holds a NUL: the system would read a shorter one.
    if (!bytes.startsWith('/') || bytes.contains('\0')) return QString();
    return fileNameFromBytes(bytes);
}

FileDropTarget::FileDropTarget(QWidget* window) : QObject(window) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

void FileDropTarget::drop(const QList<QUrl>& urls) {
    QStringList fileNames;
    for (const QUrl& url : urls) {
        const QString name = droppedFileName(url);
        if (name.isEmpty() || isFolder(fileNameBytes(name))) continue;
        fileNames << name;
    }
    // The window is not raised: dropping leaves the stacking order alone.
    Q_EMIT filesDropped(fileNames);
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
        // Every drag is let in, and answered at each move (one follows every
        // enter): Qt sends a drag's moves and its drop only to a widget that
        // accepted its enter, and it takes a new drag whose source's leave
        // never came (the source exited or crashed) for the old one going
        // on, without a new enter. A refused enter would leave such a drag
        // with nobody to read its list and answer it.
        event->accept();
        return true;
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (opensAFile(drag->mimeData())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            // Refused outright: a move may come in accepted as the last one was.
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* dropEvent = static_cast<QDropEvent*>(event);
        if (carriesLocalFiles(dropEvent->mimeData())) {
            dropEvent->setDropAction(Qt::CopyAction);
            dropEvent->accept();
            // Reported once the drop has been answered, so that a message box
            // shown while opening the file does not keep the file manager
            // waiting for the end of its drag.
            const QList<QUrl> urls = dropEvent->mimeData()->urls();
            QMetaObject::invokeMethod(
                this, [this, urls] { drop(urls); }, Qt::QueuedConnection);
            return true;
        }
        break;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}
