// The transport for the platform the application runs on.
#include "clipboard/Clipboard.h"
#include "clipboard/QtClipboard.h"

#include <QGuiApplication>

#ifdef WOBBLEGON_X11_CLIPBOARD
#include "clipboard/x11/X11Clipboard.h"
#endif
#ifdef WOBBLEGON_WAYLAND_CLIPBOARD
#include "clipboard/wayland/WaylandClipboard.h"
#endif

std::unique_ptr<Clipboard> systemClipboard() {
    [[maybe_unused]] const QString platform = QGuiApplication::platformName();
#ifdef WOBBLEGON_X11_CLIPBOARD
    // A transport is tried only when it is built in and the platform name matches.
    if (platform == QLatin1String("xcb")) return std::make_unique<X11Clipboard>();
#endif
#ifdef WOBBLEGON_WAYLAND_CLIPBOARD
    // When the compositor offers no clipboard to data sources of our own, create() returns null
    // and Qt's clipboard serves instead.
    if (platform.startsWith(QLatin1String("wayland")))
        if (std::unique_ptr<Clipboard> wayland = WaylandClipboard::create()) return wayland;
#endif
    // Every other platform uses Qt's clipboard.
    return std::make_unique<QtClipboard>();
}
