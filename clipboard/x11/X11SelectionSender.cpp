#include "clipboard/x11/X11SelectionSender.h"

#include "clipboard/PictureMimeData.h"
#include "clipboard/x11/X11SelectionTransfers.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

X11SelectionSender::X11SelectionSender() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    transfers_ = X11SelectionTransfers::connect(qgetenv("DISPLAY"));
    if (!transfers_) return;
    clipboardAtom_ = transfers_->atom("CLIPBOARD");
    pngAtom_ = transfers_->atom("image/png");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11SelectionSender::~X11SelectionSender() {
    if (QCoreApplication* application = QCoreApplication::instance(); transfers_ && application)
        application->removeNativeEventFilter(this);
}

bool X11SelectionSender::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    if (request->selection != clipboardAtom_ || request->target != pngAtom_ || request->requestor == XCB_NONE)
        return false;
    // Our own picture is there only while this program owns the clipboard.
    const auto* picture =
        qobject_cast<const PictureMimeData*>(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
    if (!picture || !transfers_->usable()) return false;
    if (!sameServer_) {
        // Our connection went by $DISPLAY; Qt may have been given another
        // display. The same owner window on both says it is one server.
        if (transfers_->selectionOwner(clipboardAtom_) != request->owner) return false;
        sameServer_ = true;
    }
    const CopiedPicture::PendingBytes png = picture->copied()->bytes(QStringLiteral("image/png"));
    transfers_->send({request->requestor, request->selection, request->target, request->property, request->time},
                     png.bytes, png.keep);
    return true;
}
