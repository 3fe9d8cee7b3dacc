/*
 * Puts a copied picture on Qt's clipboard as a PictureMimeData sharing a CopiedPicture, or clears
 * the clipboard for an empty picture. preparePaste reads the clipboard on the calling thread and
 * tries three sources in order: a picture this process placed there is returned as is; otherwise
 * the bytes of the format pastedPictureFormat picks are fetched and handed to a work function that
 * decodes them; failing that, an image held within the process is captured for conversion.
 */
#include "clipboard/QtClipboard.h"

#include "clipboard/PictureMimeData.h"
#include "imaging/ClipboardPictures.h"
#include "imaging/Error.h"
#include "imaging/ImageConversion.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

void QtClipboard::copy(const Bitmap& picture) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (picture.empty()) {
        clipboard->clear();
        return;
    }
    // Qt's clipboard takes ownership of the new mime data object.
    clipboard->setMimeData(new PictureMimeData(std::make_shared<CopiedPicture>(picture)));
}

std::optional<Bitmap> QtClipboard::ownPicture() {
    const auto* own = qobject_cast<const PictureMimeData*>(QGuiApplication::clipboard()->mimeData());
    if (!own) return std::nullopt;
    return own->copied()->picture();
}

Paste QtClipboard::preparePaste(int screenBitsPerPixel) {
    Paste paste;
    paste.own = ownPicture();
    if (paste.own) return paste;
    const QMimeData* offered = QGuiApplication::clipboard()->mimeData();
    if (!offered) return paste;
    const QString format = pastedPictureFormat(offered->formats());
    if (!format.isEmpty()) {
        // The bytes are fetched here, on the calling thread, so that the work only decodes them.
        paste.work = [format, bytes = offered->data(format), screenBitsPerPixel](WorkProgress* progress) {
            const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                     static_cast<std::size_t>(bytes.size()));
            return std::optional<Bitmap>(decodePastedPicture(format, data, screenBitsPerPixel, progress));
        };
        return paste;
    }
    // Only an image of this process's own (another part of Qt put it there).
    if (!offered->hasImage()) return paste;
    const QImage image = qvariant_cast<QImage>(offered->imageData());
    // An offer that claims an image but yields none is reported as an unsupported format, not as
    // an empty paste.
    if (image.isNull()) throw Error(ErrorKind::UnsupportedClipboardFormat);
    paste.work = [image](WorkProgress* progress) { return std::optional<Bitmap>(bitmapFromImage(image, progress)); };
    return paste;
}
