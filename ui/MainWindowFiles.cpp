// The window's file and clipboard commands: Load, Reload, drops, Save, Copy
// and Paste.
#include "imaging/BitmapOps.h"
#include "imaging/Error.h"
#include "imaging/ImageConversion.h"
#include "imaging/files/FileKinds.h"
#include "imaging/files/PictureFiles.h"
#include "ui/BusyWork.h"
#include "ui/ErrorReporting.h"
#include "ui/MainWindow.h"
#include "ui/PictureView.h"
#include "ui/Prompts.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>

namespace {

// The screen's bits a pixel, read once, on first use: JPEG decoding depends on it.
int ScreenBitsPerPixel() {
    static const int depth = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->depth() : 24;
    }();
    return depth;
}

}  // namespace

bool MainWindow::openPicture(const QString& fileName) {
    Bitmap picture;
    const int screenBits = ScreenBitsPerPixel();
    // The busy cursor and progress are gone before a message shows.
    const bool read = RunShowingErrors(
        [&] {
            BusyWork busy(this, BusyWork::Cancel::Offered, QStringLiteral("Opening"),
                          QStringLiteral("Opening %1").arg(QFileInfo(fileName).fileName()));
            picture = busy.run([&](WorkProgress* progress) { return ReadPictureFile(fileName, screenBits, progress); });
        },
        [](const QString& message) { Prompts::Current().ShowMessage(message); });
    if (!read) return false;
    model_.install(picture);
    controls_.reloadAction->setEnabled(true);
    return true;
}

void MainWindow::open() {
    if (!Prompts::Current().AskOpenFileName(openDialog_)) return;
    // The strip starts afresh only once the new picture is in: a file that
    // fails to open leaves every kept state where it was.
    if (!openPicture(openDialog_.fileName)) return;
    model_.clearKeptStates();
    model_.addKeptState();
}

void MainWindow::reload() { openPicture(openDialog_.fileName); }

void MainWindow::openDroppedFiles(const QStringList& fileNames) {
    const QString name = fileNames.isEmpty() ? QString() : fileNames.constFirst();
    if (!IsDroppablePicture(name)) return;
    // A drop that arrives while long work shows its progress would start an
    // open inside that work: it is refused with a beep.
    if (BusyWork::running()) {
        Prompts::Current().Beep();
        return;
    }
    try {
        if (!openPicture(name)) return;
        model_.clearKeptStates();
        model_.addKeptState();
    } catch (...) {
        Prompts::Current().Beep();
    }
}

void MainWindow::save() {
    if (!model_.hasPicture()) return;
    // Proposed: the file last opened through the open dialog, without its extension.
    saveDialog_.fileName = WithoutExtension(openDialog_.fileName);
    if (!Prompts::Current().AskSaveFileName(saveDialog_)) return;
    BusyWork busy(this, BusyWork::Cancel::Offered, QStringLiteral("Saving"),
                  QStringLiteral("Saving %1").arg(QFileInfo(saveDialog_.fileName).fileName()));
    // The work writes a share of the picture: the model stays free to change.
    const Bitmap picture = model_.working();
    const QString fileName = saveDialog_.fileName;
    busy.run([&](WorkProgress* progress) { SavePictureFile(picture, fileName, progress); });
}

void MainWindow::copyToClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // With nothing to copy the clipboard is only emptied.
    if (!model_.hasPicture()) {
        clipboard->clear();
        return;
    }
    // Qt offers the image in every format it can write (PNG, BMP, ...).
    clipboard->setImage(ImageFromBitmap(model_.working()));
}

void MainWindow::pasteFromClipboard() {
    const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
    if (!offered || !offered->hasImage()) return;
    // A failure here leaves both pictures as they were.
    BusyWork busy(this, BusyWork::Cancel::NotOffered);
    const QImage image = qvariant_cast<QImage>(offered->imageData());
    if (image.isNull()) throw Error(kUnsupportedClipboardFormat);
    const Bitmap pasted = busy.run([&](WorkProgress* progress) { return BitmapFromImage(image, progress); });
    // The stretched view pastes at its own size: cut off or filled with white.
    const PictureView& view = *controls_.pictureView;
    const QSize extent = view.pixelExtent();
    model_.install(view.isStretched() ? Redrawn(pasted, extent.width(), extent.height()) : pasted);
}
