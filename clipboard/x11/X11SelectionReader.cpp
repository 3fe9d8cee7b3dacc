#include "clipboard/x11/X11SelectionReader.h"

#include "imaging/ClipboardPictures.h"
#include "imaging/Error.h"
#include "imaging/MemoryBudget.h"

#include <QStringList>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the work was cancelled.
constexpr int kCancelLookMs = 50;

// A selection's bytes gathered in one array, which grows as they come (each
// time checked against the memory budget first).
class ByteCollector : public SelectionSink {
public:
    void announced(std::uint64_t bytes) override {
        // Room for what the owner announces when it fits; else the bytes
        // make their own room as they come.
        try {
            makeRoom(bytes);
        } catch (const Error&) {
        }
    }
    void take(std::span<const std::uint8_t> piece) override {
        makeRoom(static_cast<std::uint64_t>(bytes_.size()) + piece.size());
        bytes_.append(reinterpret_cast<const char*>(piece.data()), static_cast<qsizetype>(piece.size()));
    }
    QByteArray bytes() { return std::move(bytes_); }

private:
    void makeRoom(std::uint64_t needed) {
        if (needed <= room_) return;
        const std::uint64_t grown = std::max(needed, room_ + room_ / 2);
        ensureMemoryFor(grown - room_);
        bytes_.reserve(static_cast<qsizetype>(grown));
        room_ = grown;
    }

    QByteArray bytes_;
    std::uint64_t room_ = 0;
};

std::span<const std::uint8_t> valueOf(const xcb_get_property_reply_t& reply) {
    return {static_cast<const std::uint8_t*>(xcb_get_property_value(&reply)),
            static_cast<std::size_t>(xcb_get_property_value_length(&reply))};
}

}  // namespace

std::unique_ptr<X11SelectionReader> X11SelectionReader::forClipboard() {
    std::unique_ptr<X11Connection> connection = X11Connection::toApplicationServer();
    if (!connection) return nullptr;
    return std::unique_ptr<X11SelectionReader>(new X11SelectionReader(std::move(connection)));
}

X11SelectionReader::X11SelectionReader(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)), xcb_(connection_->get()) {
    clipboard_ = connection_->atom("CLIPBOARD");
    property_ = connection_->atom("WOBBLEGON_PASTE");
    targets_ = connection_->atom("TARGETS");
    incr_ = connection_->atom("INCR");
    // A window of our own for the owner to write to; its property changes
    // pace an incremental transfer.
    window_ = connection_->createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
}

X11SelectionReader::~X11SelectionReader() {
    xcb_destroy_window(xcb_, window_);
    xcb_flush(xcb_);
}

QString X11SelectionReader::pictureFormat(WorkProgress* progress) {
    // The formats a paste takes are looked for among the offered atoms by
    // their numbers: the names of all the others, which a list may hold by
    // the thousand, are never asked for. A name that no program has named
    // yet cannot be on the list.
    const QStringList known = pastedPictureFormats();
    const std::vector<xcb_atom_t> knownAtoms = connection_->existingAtoms(known);
    ByteCollector collector;
    if (!receive(targets_, progress, collector)) return {};
    const QByteArray list = collector.bytes();
    std::vector<bool> offered(knownAtoms.size(), false);
    bool pixmap = false;
    const std::size_t count = static_cast<std::size_t>(list.size()) / sizeof(xcb_atom_t);
    for (std::size_t i = 0; i < count; ++i) {
        xcb_atom_t atom = XCB_NONE;
        std::memcpy(&atom, list.constData() + i * sizeof atom, sizeof atom);
        if (atom == XCB_NONE) continue;
        if (atom == XCB_ATOM_PIXMAP) pixmap = true;
        const auto at = std::find(knownAtoms.begin(), knownAtoms.end(), atom);
        if (at != knownAtoms.end()) offered[static_cast<std::size_t>(at - knownAtoms.begin())] = true;
    }
    for (std::size_t i = 0; i < offered.size(); ++i)
        if (offered[i]) return known[static_cast<qsizetype>(i)];
    // Only an X pixmap: the server's own picture, in its own pixel layout,
    // which Qt never read either.
    if (pixmap) throw Error(ErrorKind::UnsupportedClipboardFormat);
    return {};
}

bool X11SelectionReader::read(const QString& format, WorkProgress* progress, SelectionSink& sink) {
    const QByteArray name = format.toUtf8();
    return receive(connection_->atom(name.constData()), progress, sink);
}

QByteArray X11SelectionReader::read(const QString& format, WorkProgress* progress) {
    ByteCollector collector;
    read(format, progress, collector);
    return collector.bytes();
}

bool X11SelectionReader::receive(xcb_atom_t target, WorkProgress* progress, SelectionSink& sink) {
    if (!convert(target, progress)) return false;
    const Reply<xcb_get_property_reply_t> first = takeProperty();
    if (!first) return true;
    const std::span<const std::uint8_t> bytes = valueOf(*first);
    if (first->type != incr_) {
        if (!bytes.empty()) sink.take(bytes);
        return true;
    }
    std::uint32_t announced = 0;
    if (bytes.size() >= sizeof announced) std::memcpy(&announced, bytes.data(), sizeof announced);
    readIncrementally(announced, progress, sink);
    return true;
}

bool X11SelectionReader::convert(xcb_atom_t target, WorkProgress* progress) {
    xcb_convert_selection(xcb_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
    const Reply<xcb_generic_event_t> answer = waitFor(
        [this](const xcb_generic_event_t& event) {
            const auto& notice = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
            return (event.response_type & 0x7f) == XCB_SELECTION_NOTIFY && notice.requestor == window_ &&
                notice.selection == clipboard_;
        },
        progress);
    if (!answer) throw Error(ErrorKind::UnsupportedClipboardFormat);  // the owner never answered
    return reinterpret_cast<const xcb_selection_notify_event_t&>(*answer).property != XCB_NONE;
}

template <typename Wanted>
Reply<xcb_generic_event_t> X11SelectionReader::waitFor(Wanted wanted, WorkProgress* progress) {
    xcb_flush(xcb_);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    pollfd watched{xcb_get_file_descriptor(xcb_), POLLIN, 0};
    for (;;) {
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(xcb_)}) {
            if (wanted(*event)) return event;
        }
        if (progress && progress->cancelled()) throw WorkCancelled();
        if (xcb_connection_has_error(xcb_)) return nullptr;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return nullptr;
        ::poll(&watched, 1, static_cast<int>(std::min<std::int64_t>(left, kCancelLookMs)));
    }
}

Reply<xcb_get_property_reply_t> X11SelectionReader::takeProperty() {
    // Its size first: the memory check comes before the reply that holds
    // the bytes.
    const Reply<xcb_get_property_reply_t> head(xcb_get_property_reply(
        xcb_, xcb_get_property(xcb_, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    if (!head) return nullptr;
    const std::uint64_t size = head->bytes_after;
    ensureMemoryFor(size);
    return Reply<xcb_get_property_reply_t>(
        xcb_get_property_reply(xcb_,
                               xcb_get_property(xcb_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                static_cast<std::uint32_t>((size + 3) / 4)),
                               nullptr));
}

void X11SelectionReader::readIncrementally(std::uint64_t announced, WorkProgress* progress, SelectionSink& sink) {
    sink.announced(announced);
    std::uint64_t received = 0;
    for (;;) {
        const Reply<xcb_generic_event_t> piece = waitFor(
            [this](const xcb_generic_event_t& event) {
                const auto& notice = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                return (event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY && notice.window == window_ &&
                    notice.atom == property_ && notice.state == XCB_PROPERTY_NEW_VALUE;
            },
            progress);
        if (!piece) throw Error(ErrorKind::UnsupportedClipboardFormat);  // the owner stopped sending
        // Taking the piece deletes it, which asks the owner for the next
        // one: the owner sends it while the sink takes this one.
        const Reply<xcb_get_property_reply_t> taken = takeProperty();
        if (!taken) throw Error(ErrorKind::UnsupportedClipboardFormat);
        const std::span<const std::uint8_t> bytes = valueOf(*taken);
        if (bytes.empty()) return;  // the empty piece that ends it
        sink.take(bytes);
        received += bytes.size();
        if (announced > 0) reportProgress(progress, std::min(received, announced), announced);
    }
}
