#pragma once
// A connection of the clipboard's own to the X server the window is on,
// apart from Qt's, so that the clipboard's transfers neither wait behind
// Qt's events nor hold them up; with the requests each of its users makes.
//
// Threads: it is made on the window's thread, where Qt's own connection is
// asked whether the two reach the same server. Then it is handed to the one
// thread that uses it from then on (a paste's work, the thread that sends
// selections): every request, reply and event goes through that thread, as
// an event goes to whichever thread polls first. What the window's thread
// needs from it (the sender's atoms) it asks for before the handing over.
// It is destroyed once that thread has stopped using it.
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

// A reply, an event or an error from xcb, which the caller frees.
struct FreeXcbReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeXcbReply>;

class X11Connection {
public:
    // The window's thread. Connects by $DISPLAY; null when the application
    // does not run on X11, that server cannot be reached, or it is not the
    // server Qt's connection reaches (Qt may have been given another display).
    static std::unique_ptr<X11Connection> toApplicationServer();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    // For poll(): readable when events or replies have come.
    int fileDescriptor() const { return xcb_get_file_descriptor(connection_); }
    // True once the connection has broken (the server went away).
    bool broken() const { return xcb_connection_has_error(connection_) != 0; }
    const xcb_screen_t& screen() const { return *screen_; }

    // The atom of a name, made when no client named it before.
    xcb_atom_t atom(const char* name) const;
    // The atoms of the names that some client named already (XCB_NONE for
    // the others), asked for together: one round trip.
    std::vector<xcb_atom_t> existingAtoms(const QStringList& names) const;
    xcb_window_t selectionOwner(xcb_atom_t selection) const;
    // A window that only receives: for selections to be written to, or
    // properties to be watched on. `events` is its event mask.
    xcb_window_t createWindow(std::uint32_t events) const;

private:
    explicit X11Connection(xcb_connection_t* connection);
    // Whether `other` reaches the same server: a property only this
    // connection wrote, read back through the other one.
    bool sharesServerWith(xcb_connection_t* other) const;

    xcb_connection_t* connection_;
    const xcb_screen_t* screen_;
};
