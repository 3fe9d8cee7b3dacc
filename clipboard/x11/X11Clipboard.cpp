#include "clipboard/x11/X11Clipboard.h"

#include "clipboard/x11/X11SelectionReader.h"
#include "clipboard/x11/X11SelectionSender.h"
#include "imaging/ClipboardPictures.h"
#include "imaging/Error.h"
#include "imaging/codecs/PngStreamDecoder.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Hands each piece of a PNG file to the decoder as it arrives.
class PngFeeder : public SelectionSink {
public:
    explicit PngFeeder(PngStreamDecoder& decoder) : decoder_(decoder) {}
    void take(std::span<const std::uint8_t> piece) override {
        decoder_.feed(piece);
        fed_ = true;
    }
    bool fed() const { return fed_; }

private:
    PngStreamDecoder& decoder_;
    bool fed_ = false;
};

// A PNG file decoded while its bytes arrive: the decoder holds them, so
// nothing else keeps them. The same picture and failures as
// decodePastedPicture on the whole file.
Bitmap readOfferedPng(X11SelectionReader& reader, const QString& format, WorkProgress* progress) {
    PngStreamDecoder decoder(progress);
    PngFeeder feeder(decoder);
    {
        const ProgressStep transfer(progress, 0.0, 0.5);
        reader.read(format, progress, feeder);
    }
    // No bytes (or a refusal) hold no picture.
    if (!feeder.fed()) throw Error(ErrorKind::UnsupportedClipboardFormat);
    const ProgressStep decoding(progress, 0.5, 1.0);
    return decoder.finish();
}

// Another program's picture read over `reader` and decoded; nothing when it
// offers no format named as a picture.
std::optional<Bitmap> readOfferedPicture(X11SelectionReader& reader, int screenBits, WorkProgress* progress) {
    const QString format = reader.pictureFormat(progress);
    if (format.isEmpty()) return std::nullopt;
    if (format == QLatin1String("image/png")) return readOfferedPng(reader, format, progress);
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
