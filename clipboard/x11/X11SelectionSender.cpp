/*
 * Answers other programs' requests for the copied picture as PNG or BMP. It catches their
 * selection requests in Qt's native event filter and hands each one, with a source of the
 * picture's bytes, to X11SelectionTransfers on a connection of its own. Other requests, and every
 * request while the transfers are unusable, fall through to Qt's clipboard.
 */
#include "clipboard/x11/X11SelectionSender.h"

#include "clipboard/PictureMimeData.h"
#include "clipboard/x11/X11SelectionTransfers.h"
#include "imaging/Error.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

namespace {

// The copied picture's BMP, copied from the picture a piece at a time; a
// picture too large for the format refuses the request.
std::unique_ptr<SelectionBytes> streamedBytes(const std::shared_ptr<CopiedPicture>& copied) {
    std::uint64_t size = 0;
    try {
        size = copied->streamedSize();
    } catch (const Error&) {
    }
    // The lambda holds the shared_ptr, so the picture lives as long as the transfer keeps the
    // source. A size the picture could not give stays 0.
    return SelectionBytes::streamed(
        size, [copied](std::uint64_t offset, std::span<std::uint8_t> into) { copied->copyStreamed(offset, into); });
}

}  // namespace

X11SelectionSender::X11SelectionSender() {
    std::unique_ptr<X11Connection> connection = X11Connection::toApplicationServer();
    if (!connection) return;
    // The atoms are interned before the connection moves into the transfers, which own it from
    // then on.
    clipboardAtom_ = connection->atom("CLIPBOARD");
    pngAtom_ = connection->atom("image/png");
    bmpAtom_ = connection->atom("image/bmp");
    transfers_ = X11SelectionTransfers::start(std::move(connection));
    // Without a connection or started transfers no filter is installed, and Qt's clipboard serves
    // every request alone.
    if (!transfers_) return;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11SelectionSender::~X11SelectionSender() {
    // The filter is removed only when it was installed, and only while the application object
    // still exists.
    if (QCoreApplication* application = QCoreApplication::instance(); transfers_ && application)
        application->removeNativeEventFilter(this);
}

bool X11SelectionSender::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Bit 0x80 marks events sent by another client, so masking it lets a forwarded
    // SelectionRequest match as well.
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    if (request->selection != clipboardAtom_ || request->requestor == XCB_NONE) return false;
    // TARGETS and every other format stay with Qt.
    if (request->target != pngAtom_ && request->target != bmpAtom_) return false;
    // Our own picture is there only while this program owns the clipboard.
    const auto* picture =
        qobject_cast<const PictureMimeData*>(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
    if (!picture || !transfers_->usable()) return false;
    const std::shared_ptr<CopiedPicture>& copied = picture->copied();
    const QString format = request->target == pngAtom_ ? QStringLiteral("image/png") : QStringLiteral("image/bmp");
    std::unique_ptr<SelectionBytes> bytes;
    if (CopiedPicture::isStreamedFormat(format)) {
        bytes = streamedBytes(copied);
    } else {
        const CopiedPicture::PendingBytes made = copied->bytes(format);
        bytes = SelectionBytes::made(made.bytes, made.keep);
    }
    // The request's fields are copied out and the bytes go to the transfers, so the window's
    // thread does not wait on the requester.
    transfers_->send({request->requestor, request->selection, request->target, request->property, request->time},
                     std::move(bytes));
    // Returning true keeps Qt from answering the same request as well.
    return true;
}
