#include "clipboard/x11/X11Clipboard.h"

#include "clipboard/x11/X11SelectionReader.h"
#include "clipboard/x11/X11SelectionSender.h"
#include "imaging/ClipboardPictures.h"
#include "imaging/Error.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Another program's picture read over `reader` and decoded; nothing when it
// offers no format named as a picture.
std::optional<Bitmap> readOfferedPicture(X11SelectionReader& reader, int screenBits, WorkProgress* progress) {
    const QString format = reader.pictureFormat(progress);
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

X11Clipboard::X11Clipboard() : sender_(std::make_unique<X11SelectionSender>()) {}

X11Clipboard::~X11Clipboard() = default;

void X11Clipboard::copy(const Bitmap& picture) { qt_.copy(picture); }

Paste X11Clipboard::preparePaste(int screenBitsPerPixel) {
    Paste paste;
    paste.own = QtClipboard::ownPicture();
    if (paste.own) return paste;
    // What another part of this program put there, Qt answers from within
    // the process.
    if (QGuiApplication::clipboard()->ownsClipboard()) return qt_.preparePaste(screenBitsPerPixel);
    std::shared_ptr<X11SelectionReader> reader = X11SelectionReader::forClipboard();
    // No connection of our own reaches the window's server: Qt's would
    // wait on the other program on the window's thread.
    if (!reader) throw Error(ErrorKind::UnsupportedClipboardFormat);
    paste.work = [reader, screenBitsPerPixel](WorkProgress* progress) {
        return readOfferedPicture(*reader, screenBitsPerPixel, progress);
    };
    return paste;
}
