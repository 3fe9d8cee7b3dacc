/*
 * Makes the owning window a drop target. An event filter accepts file drags as copies, and on a
 * drop it hands the URLs to Drop, which keeps only local files that are not folders and then calls
 * the handler.
 */
#include "platform/TPJFormDropFiles.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

// With the form as its parent, this object is deleted with the form.
TPJFormDropFiles::TPJFormDropFiles(QWidget* form) : QObject(form) {
    form->setAcceptDrops(true);
    form->installEventFilter(this);
}

void TPJFormDropFiles::Drop(const QList<QUrl>& urls) {
    // The list is reset on every drop. A drop with no local files still calls the handler, with an
    // empty list.
    fileNames_.clear();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QString name = url.toLocalFile();
        if (QFileInfo(name).isDir()) continue;
        fileNames_ << name;
    }
    // The window is not raised: dropping leaves the stacking order alone.
    if (OnDropFiles) OnDropFiles(this);
}

bool TPJFormDropFiles::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (drag->mimeData()->hasUrls()) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            // Returning true keeps the window itself from handling the event.
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData()->hasUrls()) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            Drop(drop->mimeData()->urls());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
