// The window's file and clipboard commands: Load, Reload, drops, Save, Copy
// and Paste.
#include "imaging/BitmapOps.h"
#include "imaging/ClipboardPictures.h"
#include "imaging/Error.h"
#include "imaging/ImageConversion.h"
#include "imaging/files/FileKinds.h"
#include "imaging/files/PictureFiles.h"
#include "ui/BusyWork.h"
#include "ui/ErrorReporting.h"
#include "ui/MainWindow.h"
#include "ui/PictureMimeData.h"
#include "ui/PictureView.h"
#include "ui/Prompts.h"
#include "ui/X11SelectionReader.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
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

// Qt's clipboard waits this long for another program's answer, then gives up
// (its time-out is 5 s; a quick "nothing" comes much sooner).
constexpr qint64 kClipboardOwnerGaveUpMs = 4500;

// The busy cursor while Qt waits for another program's answer, which blocks
// this thread: it shows at once, as no timer can bring it up later.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Another program's picture read over `reader` and decoded (on a worker
// thread); nothing when it offers no format named as a picture.
std::optional<Bitmap> readOfferedPicture(X11SelectionReader& reader, int screenBits, WorkProgress* progress) {
    const QString format = pastedPictureFormat(reader.formats(progress));
    if (format.isEmpty()) return std::nullopt;
    QByteArray bytes;
    {
        const ProgressStep transfer(progress, 0.0, 0.5);
        bytes = reader.read(format, progress);
    }
    const ProgressStep decoding(progress, 0.5, 1.0);
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size()));
    return decodePastedPicture(format, data, screenBits, progress);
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
    QClipboard* clipboard = QGuiApplication::clipboard();
    // With nothing to copy the clipboard is only emptied.
    if (!model_.hasPicture()) {
        clipboard->clear();
        return;
    }
    // A share of the picture: the bytes other programs ask for are made off
    // this thread (PictureMimeData).
    clipboard->setMimeData(new PictureMimeData(model_.working()));
}

void MainWindow::pasteFromClipboard() {
    const PictureView& view = *controls_.pictureView;
    const bool stretched = view.isStretched();
    const QSize extent = view.pixelExtent();
    // The stretched view pastes at its own size: cut off or filled with white.
    const auto fitted = [&](const Bitmap& pasted) {
        return stretched ? redrawn(pasted, extent.width(), extent.height()) : pasted;
    };
    const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
    if (!offered) return;
    // The program's own copy pastes as the share it is.
    if (const auto* own = qobject_cast<const PictureMimeData*>(offered)) {
        model_.install(fitted(own->picture()));
        return;
    }
    // Another program's: asked for its formats once, then for the bytes of
    // one picture format, each wait bounded. A failure leaves both pictures
    // as they were.
    BusyWork busy(this, busyDelays_, BusyWork::Cancel::Offered, QStringLiteral("Pasting"),
                  QStringLiteral("Pasting the picture"));
    const int screenBits = screenBitsPerPixel();
    // On X11 the bytes come over a connection of the paste's own, on the
    // worker thread, while the window answers.
    if (!QGuiApplication::clipboard()->ownsClipboard()) {
        if (const auto reader = X11SelectionReader::forClipboard()) {
            const std::optional<Bitmap> pasted = busy.run([&](WorkProgress* progress) -> std::optional<Bitmap> {
                std::optional<Bitmap> picture = readOfferedPicture(*reader, screenBits, progress);
                if (picture) picture = fitted(*picture);
                return picture;
            });
            if (pasted) {
                model_.install(*pasted);
                return;
            }
            // No format named as a picture: Qt may still make one (from an
            // X pixmap), or there is none. The clipboard may have changed
            // hands meanwhile: asked anew.
            offered = QGuiApplication::clipboard()->mimeData();
            if (!offered) return;
        }
    }
    const WaitCursor waiting;
    QElapsedTimer asking;
    asking.start();
    const QStringList formats = offered->formats();
    // An owner that never answered gave no formats only after the time-out:
    // that paste failed. A clipboard without a picture is no failure and
    // shows nothing.
    if (formats.isEmpty() && asking.elapsed() >= kClipboardOwnerGaveUpMs)
        throw Error(ErrorKind::UnsupportedClipboardFormat);
    const QString format = pastedPictureFormat(formats);
    if (!format.isEmpty()) {
        const QByteArray bytes = offered->data(format);
        model_.install(busy.run([&](WorkProgress* progress) {
            const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                     static_cast<std::size_t>(bytes.size()));
            return fitted(decodePastedPicture(format, data, screenBits, progress));
        }));
        return;
    }
    // Only an image of this process's own (another part of Qt put it there).
    if (!offered->hasImage()) return;
    const QImage image = qvariant_cast<QImage>(offered->imageData());
    if (image.isNull()) throw Error(ErrorKind::UnsupportedClipboardFormat);
    model_.install(busy.run([&](WorkProgress* progress) { return fitted(bitmapFromImage(image, progress)); }));
}
