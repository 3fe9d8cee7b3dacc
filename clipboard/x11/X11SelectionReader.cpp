#include "clipboard/x11/X11SelectionReader.h"

#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the work was cancelled.
constexpr int kCancelLookMs = 50;

// More formats than any program offers: the rest of a longer list is not
// looked at.
constexpr std::size_t kMostFormats = 1024;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
}

xcb_window_t selectionOwner(xcb_connection_t* connection, xcb_atom_t selection) {
    const Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    return reply ? reply->owner : XCB_NONE;
}

}  // namespace

std::unique_ptr<X11SelectionReader> X11SelectionReader::forClipboard() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return nullptr;
    const QByteArray display = qgetenv("DISPLAY");
    xcb_connection_t* connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    std::unique_ptr<X11SelectionReader> reader(new X11SelectionReader(connection));
    // This connection went by $DISPLAY; Qt may have been given another
    // display. The same owner seen from both says it is one server.
    if (selectionOwner(x11->connection(), reader->clipboard_) != selectionOwner(connection, reader->clipboard_))
        return nullptr;
    return reader;
}

X11SelectionReader::X11SelectionReader(xcb_connection_t* connection) : connection_(connection) {
    clipboard_ = atom("CLIPBOARD");
    property_ = atom("WOBBLEGON_PASTE");
    targets_ = atom("TARGETS");
    incr_ = atom("INCR");
    // A window of our own for the owner to write to; its property changes
    // pace an incremental transfer.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
}

X11SelectionReader::~X11SelectionReader() {
    xcb_destroy_window(connection_, window_);
    xcb_disconnect(connection_);
}

xcb_atom_t X11SelectionReader::atom(const char* name) const { return internAtom(connection_, name); }

QStringList X11SelectionReader::formats(WorkProgress* progress) {
    if (!convert(targets_, progress)) return {};
    xcb_atom_t type = XCB_NONE;
    QByteArray list = takeProperty(&type);
    if (type == incr_) list = readIncrementally(0, progress);
    std::vector<xcb_atom_t> atoms(std::min<std::size_t>(static_cast<std::size_t>(list.size()) / 4, kMostFormats));
    std::memcpy(atoms.data(), list.constData(), atoms.size() * sizeof(xcb_atom_t));
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(atoms.size());
    for (const xcb_atom_t atom : atoms) cookies.push_back(xcb_get_atom_name(connection_, atom));
    QStringList names;
    for (const xcb_get_atom_name_cookie_t cookie : cookies) {
        const Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(connection_, cookie, nullptr));
        if (name)
            names.append(
                QString::fromUtf8(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get())));
    }
    return names;
}

QByteArray X11SelectionReader::read(const QString& format, WorkProgress* progress) {
    const QByteArray name = format.toUtf8();
    if (!convert(atom(name.constData()), progress)) return {};
    xcb_atom_t type = XCB_NONE;
    QByteArray bytes = takeProperty(&type);
    if (type != incr_) return bytes;
    std::uint32_t announced = 0;
    if (bytes.size() >= static_cast<qsizetype>(sizeof announced))
        std::memcpy(&announced, bytes.constData(), sizeof announced);
    return readIncrementally(announced, progress);
}

bool X11SelectionReader::convert(xcb_atom_t target, WorkProgress* progress) {
    xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
    const Reply<xcb_generic_event_t> answer(waitFor(
        [this](const xcb_generic_event_t& event) {
            const auto& notice = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
            return (event.response_type & 0x7f) == XCB_SELECTION_NOTIFY && notice.requestor == window_ &&
                notice.selection == clipboard_;
        },
        progress));
    if (!answer) throw Error(ErrorKind::UnsupportedClipboardFormat);  // the owner never answered
    return reinterpret_cast<const xcb_selection_notify_event_t&>(*answer).property != XCB_NONE;
}

template <typename Wanted>
xcb_generic_event_t* X11SelectionReader::waitFor(Wanted wanted, WorkProgress* progress) {
    xcb_flush(connection_);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    pollfd watched{xcb_get_file_descriptor(connection_), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if (wanted(*event)) return event;
            std::free(event);
        }
        if (progress && progress->cancelled()) throw WorkCancelled();
        if (xcb_connection_has_error(connection_)) return nullptr;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return nullptr;
        ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(left, kCancelLookMs)));
    }
}

QByteArray X11SelectionReader::takeProperty(xcb_atom_t* type) {
    // Its size first: the memory check comes before the block (and the
    // reply it is copied from).
    const Reply<xcb_get_property_reply_t> head(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    if (!head) return {};
    *type = head->type;
    const std::uint64_t size = head->bytes_after;
    ensureMemoryFor(2 * size);
    const Reply<xcb_get_property_reply_t> whole(
        xcb_get_property_reply(connection_,
                               xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                static_cast<std::uint32_t>((size + 3) / 4)),
                               nullptr));
    if (!whole) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(whole.get())),
                      xcb_get_property_value_length(whole.get()));
}

QByteArray X11SelectionReader::readIncrementally(std::uint64_t announced, WorkProgress* progress) {
    QByteArray bytes;
    std::uint64_t room = 0;
    const auto makeRoom = [&](std::uint64_t needed) {
        if (needed <= room) return;
        const std::uint64_t grown = std::max(needed, room + room / 2);
        ensureMemoryFor(grown - room);
        bytes.reserve(static_cast<qsizetype>(grown));
        room = grown;
    };
    // The size the owner announces is a hint: room for it when it fits,
    // else the bytes make their own room as they come.
    try {
        makeRoom(announced);
    } catch (const Error&) {
    }
    for (;;) {
        const Reply<xcb_generic_event_t> piece(waitFor(
            [this](const xcb_generic_event_t& event) {
                const auto& notice = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                return (event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notice.window == window_ &&
                    notice.atom == property_ && notice.state == XCB_PROPERTY_NEW_VALUE;
            },
            progress));
        if (!piece) throw Error(ErrorKind::UnsupportedClipboardFormat);  // the owner stopped sending
        const Reply<xcb_get_property_reply_t> head(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            nullptr));
        const std::uint64_t size = head ? head->bytes_after : 0;
        if (size == 0) {
            xcb_delete_property(connection_, window_, property_);  // the empty piece that ends it
            xcb_flush(connection_);
            return bytes;
        }
        makeRoom(static_cast<std::uint64_t>(bytes.size()) + size);
        ensureMemoryFor(size);  // the reply the piece comes in
        const Reply<xcb_get_property_reply_t> whole(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                    static_cast<std::uint32_t>((size + 3) / 4)),
                                   nullptr));
        if (!whole) throw Error(ErrorKind::UnsupportedClipboardFormat);
        bytes.append(static_cast<const char*>(xcb_get_property_value(whole.get())),
                     xcb_get_property_value_length(whole.get()));
        if (announced > 0)
            reportProgress(progress, std::min<std::uint64_t>(static_cast<std::uint64_t>(bytes.size()), announced),
                           announced);
    }
}
