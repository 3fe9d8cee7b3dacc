#include "clipboard/wayland/WaylandClipboard.h"

#include "clipboard/wayland/WaylandSelection.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <cstdint>

namespace {

// Qt's Wayland connection, and the serial of the input it handled last (the
// key or click that asked for the copy), through Qt's native interface.
void* qtWaylandResource(const char* name) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? native->nativeResourceForIntegration(name) : nullptr;
}

}  // namespace

std::unique_ptr<Clipboard> WaylandClipboard::create() {
    // Qt answers "serial" from its seat, which exists when the compositor
    // has one; connect() makes sure it has.
    std::unique_ptr<WaylandSelection> selection =
        WaylandSelection::connect(static_cast<wl_display*>(qtWaylandResource("wl_display")));
    if (!selection) return nullptr;
    return std::unique_ptr<Clipboard>(new WaylandClipboard(std::move(selection)));
}

WaylandClipboard::WaylandClipboard(std::unique_ptr<WaylandSelection> selection) : selection_(std::move(selection)) {}

WaylandClipboard::~WaylandClipboard() = default;

void WaylandClipboard::copy(const Bitmap& picture) {
    const auto serial = static_cast<std::uint32_t>(reinterpret_cast<quintptr>(qtWaylandResource("serial")));
    selection_->offer(picture.empty() ? nullptr : std::make_shared<CopiedPicture>(picture), serial);
}

Paste WaylandClipboard::preparePaste(int screenBitsPerPixel) {
    if (const std::shared_ptr<CopiedPicture> own = selection_->own()) {
        Paste paste;
        paste.own = own->picture();
        return paste;
    }
    return qt_.preparePaste(screenBitsPerPixel);
}
