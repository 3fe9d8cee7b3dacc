#include "ui/FileDropTarget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {
// A drag is taken when it carries at least one local file or folder.
bool CarriesLocalFiles(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return true;
    return false;
}
}  // namespace

FileDropTarget::FileDropTarget(QWidget* window) : QObject(window) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

void FileDropTarget::drop(const QList<QUrl>& urls) {
    QStringList fileNames;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString name = url.toLocalFile();
        if (QFileInfo(name).isDir()) continue;
        fileNames << name;
    }
    // The window is not raised: dropping leaves the stacking order alone.
    Q_EMIT filesDropped(fileNames);
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (CarriesLocalFiles(drag->mimeData())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* dropEvent = static_cast<QDropEvent*>(event);
        if (CarriesLocalFiles(dropEvent->mimeData())) {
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
