#pragma once
// Makes a window a drop target for files from the desktop's file manager and
// reports the names of the dropped files (folders are not listed). A drag is
// accepted only where its drop opens a file: the first dropped file has a name
// a drop opens (isDroppablePicture); anything else shows the no-drop cursor.
// The answer is given at each move over the window, where the list is read:
// the enter lets every drag in.
#include <QObject>
#include <QStringList>
#include <QUrl>

class QWidget;

// The local file a dropped URL names, or an empty string for any other URL:
// a "file" URL with no host or "localhost" and an absolute path. The name's
// bytes are those of the URL's percent-encoding, UTF-8 or not
// (imaging/files/FileNames.h).
QString droppedFileName(const QUrl& url);

class FileDropTarget : public QObject {
    Q_OBJECT
public:
    explicit FileDropTarget(QWidget* window);

    // Lists the local files among the dropped URLs and reports them at once.
    void drop(const QList<QUrl>& urls);

Q_SIGNALS:
    // The full names of the dropped files, in the order listed. A drop on the
    // window is reported just after the drop event has been answered, so that
    // the file manager is not kept waiting while the file opens.
    void filesDropped(const QStringList& fileNames);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
