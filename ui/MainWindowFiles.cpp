// The window's file and clipboard commands: Load, Reload, drops, Save, Copy
// and Paste.
#include "clipboard/Clipboard.h"
#include "imaging/BitmapOps.h"
#include "imaging/files/FileKinds.h"
#include "imaging/files/PictureFiles.h"
#include "ui/BusyWork.h"
#include "ui/ErrorReporting.h"
#include "ui/MainWindow.h"
#include "ui/PictureView.h"
#include "ui/Prompts.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

namespace {

// The screen's bits a pixel, read once, on first use: JPEG decoding depends on it.
int screenBitsPerPixel() {
    static const int depth = [] {
        const QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->depth() : 24;
    }();
    return depth;
}

}  // namespace

bool MainWindow::openPicture(const QString& fileName) {
    Bitmap picture;
    const int screenBits = screenBitsPerPixel();
    // The busy cursor and progress are gone before a message shows.
    const bool read = runShowingErrors(
        [&] {
            BusyWork busy(this, busyDelays_, BusyWork::Cancel::Offered, QStringLiteral("Opening"),
                          QStringLiteral("Opening %1").arg(QFileInfo(fileName).fileName()));
            picture = busy.run([&](WorkProgress* progress) { return readPictureFile(fileName, screenBits, progress); });
        },
        [this](const QString& message) { prompts_.showMessage(message); });
    if (!read) return false;
    model_.install(picture);
    controls_.reloadAction->setEnabled(true);
    return true;
}

void MainWindow::open() {
    if (!prompts_.askOpenFileName(openDialog_)) return;
    // The strip starts afresh only once the new picture is in: a file that
    // fails to open leaves every kept state where it was.
    if (!openPicture(openDialog_.fileName)) return;
    model_.clearKeptStates();
    model_.addKeptState();
}

void MainWindow::reload() { openPicture(openDialog_.fileName); }

void MainWindow::openDroppedFiles(const QStringList& fileNames) {
    const QString name = fileNames.isEmpty() ? QString() : fileNames.constFirst();
    if (!isDroppablePicture(name)) return;
    // A drop that arrives while long work shows its progress would start an
    // open inside that work: it is refused with a beep.
    if (BusyWork::running()) {
        prompts_.beep();
        return;
    }
    try {
        if (!openPicture(name)) return;
        model_.clearKeptStates();
        model_.addKeptState();
    } catch (...) {
        prompts_.beep();
    }
}

void MainWindow::save() {
    if (!model_.hasPicture()) return;
    // Proposed: the file last opened through the open dialog, without its extension.
    saveDialog_.fileName = withoutExtension(openDialog_.fileName);
    if (!prompts_.askSaveFileName(saveDialog_)) return;
    BusyWork busy(this, busyDelays_, BusyWork::Cancel::Offered, QStringLiteral("Saving"),
                  QStringLiteral("Saving %1").arg(QFileInfo(saveDialog_.fileName).fileName()));
    // The work writes a share of the picture: the model stays free to change.
    const Bitmap picture = model_.working();
    const QString fileName = saveDialog_.fileName;
    busy.run([&](WorkProgress* progress) { savePictureFile(picture, fileName, progress); });
}

void MainWindow::copyToClipboard() {
    // A share of the picture; with nothing to copy the clipboard is only emptied.
    clipboard_.copy(model_.hasPicture() ? model_.working() : Bitmap());
}

void MainWindow::pasteFromClipboard() {
    const PictureView& view = *controls_.pictureView;
    const bool stretched = view.isStretched();
    const QSize extent = view.pixelExtent();
    // The stretched view pastes at its own size: cut off or filled with white.
    const auto fitted = [&](const Bitmap& pasted) {
        return stretched ? redrawn(pasted, extent.width(), extent.height()) : pasted;
    };
    const Paste paste = clipboard_.preparePaste(screenBitsPerPixel());
    // The program's own copy pastes as the share it is.
    if (paste.own) {
        model_.install(fitted(*paste.own));
        return;
    }
    if (!paste.work) return;
    // Another program's picture, read and decoded on a worker thread while
    // the window answers. A failure leaves both pictures as they were; a
    // clipboard without a picture is no failure and shows nothing.
    BusyWork busy(this, busyDelays_, BusyWork::Cancel::Offered, QStringLiteral("Pasting"),
                  QStringLiteral("Pasting the picture"));
    const std::optional<Bitmap> pasted = busy.run([&](WorkProgress* progress) -> std::optional<Bitmap> {
        std::optional<Bitmap> picture = paste.work(progress);
        if (picture) picture = fitted(*picture);
        return picture;
    });
    if (pasted) model_.install(*pasted);
}
