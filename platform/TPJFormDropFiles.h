#pragma once
// Makes a window a drop target for files from the desktop's file manager and
// reports the names of the dropped files (folders are not listed).
#include <QObject>
#include <QStringList>

#include <functional>

class QWidget;

class TPJFormDropFiles : public QObject {
    Q_OBJECT
public:
    explicit TPJFormDropFiles(QWidget* form);

    // The full names of the files in the last drop, in the order listed.
    const QStringList& FileNames() const { return fileNames_; }
    // Runs after each drop, once the names are listed.
    std::function<void(QObject* sender)> OnDropFiles;

    // Lists the local files among the dropped URLs and reports them.
    void Drop(const QList<QUrl>& urls);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList fileNames_;
};
