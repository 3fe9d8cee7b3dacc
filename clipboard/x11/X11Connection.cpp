/*
 * Opens the clipboard's own xcb connection to the display that $DISPLAY names, and keeps it only
 * when a mark written through it can be read back through Qt's connection, which shows that both
 * reach one server. The atom lookups and the owner query send their requests and block on the
 * replies, turning a failed reply into XCB_NONE. createWindow only queues its request. Windows it
 * makes are 1×1 input-only children of the first screen's root.
 */
#include "clipboard/x11/X11Connection.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QtGui/qguiapplication_platform.h>

#include <array>
#include <cstring>

std::unique_ptr<X11Connection> X11Connection::toApplicationServer() {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return nullptr;
    const QByteArray display = qgetenv("DISPLAY");
    // An empty $DISPLAY passes null, which xcb_connect resolves from the environment itself.
    // xcb_connect returns a connection object even when it fails, so the error is checked and that
    // object is still disconnected.
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<X11Connection> ours(new X11Connection(connection));
    // Returning null here destroys `ours`, and its destructor disconnects it.
    if (!ours->sharesServerWith(x11->connection())) return nullptr;
    return ours;
}

X11Connection::X11Connection(xcb_connection_t* connection)
    : connection_(connection), screen_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data) {}

X11Connection::~X11Connection() { xcb_disconnect(connection_); }

xcb_atom_t X11Connection::atom(const char* name) const {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

std::vector<xcb_atom_t> X11Connection::existingAtoms(const QStringList& names) const {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names) {
        const QByteArray bytes = name.toUtf8();
        // Every request goes out before any reply is awaited, so n names cost one round trip. With
        // only_if_exists set to 1 the server answers XCB_NONE for names nobody interned instead of
        // creating them.
        cookies.push_back(xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(bytes.size()), bytes.constData()));
    }
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(cookies.size());
    for (const xcb_intern_atom_cookie_t cookie : cookies) {
        const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
        atoms.push_back(reply ? reply->atom : XCB_NONE);
    }
    return atoms;
}

xcb_window_t X11Connection::selectionOwner(xcb_atom_t selection) const {
    const Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr));
    return reply ? reply->owner : XCB_NONE;
}

xcb_window_t X11Connection::createWindow(std::uint32_t events) const {
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    return window;
}

bool X11Connection::sharesServerWith(xcb_connection_t* other) const {
    // Window ids and atoms are alike on every server; a random mark on a
    // window of ours is not.
    const xcb_window_t window = createWindow(XCB_EVENT_MASK_NO_EVENT);
    const xcb_atom_t property = atom("WOBBLEGON_SERVER_MARK");
    // Four random 32-bit words make a 16-byte mark.
    std::array<std::uint32_t, 4> mark{};
    QRandomGenerator::system()->fillRange(mark.data(), mark.size());
    // Checked, so that the server has the mark before the other connection
    // looks for it.
    const Reply<xcb_generic_error_t> failed(
        xcb_request_check(connection_,
                          xcb_change_property_checked(connection_, XCB_PROP_MODE_REPLACE, window, property,
                                                      XCB_ATOM_CARDINAL, 32, mark.size(), mark.data())));
    bool same = false;
    if (!failed) {
        xcb_generic_error_t* error = nullptr;
        // Reads up to mark.size() 32-bit units, all 16 bytes, of our window's property through
        // Qt's connection. On another server that window id is absent or belongs to someone else,
        // so the read fails or returns other bytes.
        const Reply<xcb_get_property_reply_t> seen(xcb_get_property_reply(
            other, xcb_get_property(other, 0, window, property, XCB_ATOM_CARDINAL, 0, mark.size()), &error));
        // A failed read reports its error separately, and owning it here frees it on every path.
        const Reply<xcb_generic_error_t> noWindowThere(error);
        // With format 32 the value length is still counted in bytes, so it must be exactly 16 and
        // equal to the mark byte for byte.
        same = seen && seen->format == 32 &&
            xcb_get_property_value_length(seen.get()) == static_cast<int>(sizeof mark) &&
            std::memcmp(xcb_get_property_value(seen.get()), mark.data(), sizeof mark) == 0;
    }
    // The window is torn down whatever the outcome. The flush sends the destroy request now, since
    // no later reply wait would push it out.
    xcb_destroy_window(connection_, window);
    xcb_flush(connection_);
    return same;
}
