#include "clipboard/wayland/WaylandSelection.h"

#include "clipboard/PollWakeup.h"
#include "clipboard/wayland/PipeTransfers.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <wayland-client.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace {

// The interface versions this program speaks: a data device of the data
// device manager's second can be released, and its third is what
// compositors offer; a seat of the fifth can be released.
constexpr std::uint32_t kManagerVersion = 3;
constexpr std::uint32_t kSeatVersion = 5;

}  // namespace

// Wakes the thread from its poll when it has work or must stop.
class WaylandSelection::Wakeup : public PollWakeup {
public:
    using PollWakeup::PollWakeup;
};

// The globals the registry names, while connecting.
struct WaylandSelection::Globals {
    std::uint32_t manager = 0;
    std::uint32_t managerVersion = 0;
    std::uint32_t seat = 0;
    std::uint32_t seatVersion = 0;
};

// libwayland's listeners, calling the selection's members.
struct WaylandSelection::Listeners {
    static WaylandSelection& of(void* data) { return *static_cast<WaylandSelection*>(data); }

    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
        if (!data) return;  // after connecting
        auto& globals = *static_cast<Globals*>(data);
        if (std::strcmp(interface, wl_data_device_manager_interface.name) == 0 && globals.manager == 0) {
            globals.manager = name;
            globals.managerVersion = version;
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals.seat == 0) {
            // The first seat, as Qt takes the first for its input.
            globals.seat = name;
            globals.seatVersion = version;
        }
    }
    static void globalRemoved(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener registry{global, globalRemoved};

    // The device of a copy is released right after it took the selection;
    // an offer it is told of before the release arrives is let go of.
    static void dataOffer(void*, wl_data_device*, wl_data_offer* offer) { wl_data_offer_destroy(offer); }
    static void enter(void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t, wl_data_offer*) {}
    static void leave(void*, wl_data_device*) {}
    static void motion(void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {}
    static void drop(void*, wl_data_device*) {}
    static void selection(void*, wl_data_device*, wl_data_offer*) {}
    static constexpr wl_data_device_listener device{dataOffer, enter, leave, motion, drop, selection};

    static void released(void* data, wl_callback* callback, std::uint32_t) { of(data).deviceReleased(callback); }
    static constexpr wl_callback_listener sync{released};

    static void target(void*, wl_data_source*, const char*) {}
    static void send(void* data, wl_data_source* source, const char* type, std::int32_t fd) {
        of(data).sendRequested(source, type, fd);
    }
    static void cancelled(void* data, wl_data_source* source) { of(data).sourceCancelled(source); }
    static void dropPerformed(void*, wl_data_source*) {}
    static void finished(void*, wl_data_source*) {}
    static void sourceAction(void*, wl_data_source*, std::uint32_t) {}
    static constexpr wl_data_source_listener source{target, send, cancelled, dropPerformed, finished, sourceAction};
};

std::unique_ptr<WaylandSelection> WaylandSelection::connect(wl_display* display) {
    if (!display) return nullptr;
    wl_event_queue* queue = wl_display_create_queue(display);
    if (!queue) return nullptr;
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) {
        wl_event_queue_destroy(queue);
        return nullptr;
    }
    std::unique_ptr<WaylandSelection> selection(new WaylandSelection(display, queue, std::make_unique<Wakeup>(fd)));

    // The registry, and so every proxy made from it, sends its events to the
    // queue of our own: Qt's thread never sees them.
    selection->onQueue_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    if (!selection->onQueue_) return nullptr;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(selection->onQueue_), queue);
    selection->registry_ = wl_display_get_registry(selection->onQueue_);
    if (!selection->registry_) return nullptr;
    Globals globals;
    wl_registry_add_listener(selection->registry_, &Listeners::registry, &globals);
    const int answered = wl_display_roundtrip_queue(display, queue);
    // Later globals are of no interest, and `globals` is gone by then.
    wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(selection->registry_), nullptr);
    if (answered < 0 || globals.manager == 0 || globals.seat == 0 ||
        globals.managerVersion < WL_DATA_DEVICE_RELEASE_SINCE_VERSION)
        return nullptr;

    selection->manager_ = static_cast<wl_data_device_manager*>(
        wl_registry_bind(selection->registry_, globals.manager, &wl_data_device_manager_interface,
                         std::min(globals.managerVersion, kManagerVersion)));
    selection->seatVersion_ = std::min(globals.seatVersion, kSeatVersion);
    selection->seat_ = static_cast<wl_seat*>(
        wl_registry_bind(selection->registry_, globals.seat, &wl_seat_interface, selection->seatVersion_));
    if (!selection->manager_ || !selection->seat_) return nullptr;
    wl_display_flush(display);
    selection->transfers_ = std::make_unique<PipeTransfers>();
    selection->thread_ = std::thread([raw = selection.get()] { raw->run(); });
    return selection;
}

WaylandSelection::WaylandSelection(wl_display* display, wl_event_queue* queue, std::unique_ptr<Wakeup> wakeup)
    : display_(display), queue_(queue), wakeup_(std::move(wakeup)) {}

WaylandSelection::~WaylandSelection() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeup_->wake();
    if (thread_.joinable()) thread_.join();
    // Readers in the middle of a transfer see its end; the thread is gone,
    // so every proxy is this thread's now.
    transfers_.reset();
    for (const auto& [source, copied] : sources_) wl_data_source_destroy(source);
    for (const auto& [callback, device] : releasing_) {
        wl_callback_destroy(callback);
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(device));
    }
    if (manager_) wl_data_device_manager_destroy(manager_);
    if (seat_) {
        if (seatVersion_ >= WL_SEAT_RELEASE_SINCE_VERSION)
            wl_seat_release(seat_);
        else
            wl_seat_destroy(seat_);
    }
    if (registry_) wl_registry_destroy(registry_);
    if (onQueue_) wl_proxy_wrapper_destroy(onQueue_);
    wl_display_flush(display_);
    wl_event_queue_destroy(queue_);
}

void WaylandSelection::offer(std::shared_ptr<CopiedPicture> copied, std::uint32_t serial) {
    wl_data_source* source = nullptr;
    if (copied) {
        source = wl_data_device_manager_create_data_source(manager_);
        if (!source) return;
        wl_data_source_add_listener(source, &Listeners::source, this);
        for (const QString& type : copied->formats()) wl_data_source_offer(source, type.toUtf8().constData());
    }
    {
        const std::lock_guard lock(mutex_);
        if (source) sources_.emplace_back(source, std::move(copied));
        ownSource_ = source;
    }
    // A device of its own for this request only (see the header). It is
    // released at once, but its proxy lives on until the compositor has
    // answered a round trip after the release: what it sends the device
    // meanwhile (an offer of the new selection) must still find it, or
    // libwayland loses track of the objects the compositor makes.
    wl_data_device* device = wl_data_device_manager_get_data_device(manager_, seat_);
    if (!device) return;
    wl_data_device_add_listener(device, &Listeners::device, nullptr);
    wl_data_device_set_selection(device, source, serial);
    wl_proxy_marshal_flags(reinterpret_cast<wl_proxy*>(device), WL_DATA_DEVICE_RELEASE, nullptr,
                           wl_proxy_get_version(reinterpret_cast<wl_proxy*>(device)), 0);
    {
        const std::lock_guard lock(mutex_);
        wl_callback* released = wl_display_sync(onQueue_);
        wl_callback_add_listener(released, &Listeners::sync, this);
        releasing_.emplace_back(released, device);
    }
    wl_display_flush(display_);
    wakeup_->wake();  // flushes what the socket did not take at once
}

std::shared_ptr<CopiedPicture> WaylandSelection::own() const {
    const std::lock_guard lock(mutex_);
    for (const auto& [source, copied] : sources_)
        if (source == ownSource_) return copied;
    return nullptr;
}

void WaylandSelection::run() {
    // A reader that closes its pipe early makes our write fail with EPIPE;
    // the signal that comes with it goes to this thread, which ignores it.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    const int displayFd = wl_display_get_fd(display_);
    bool connected = true;
    std::vector<pollfd> watched;
    for (;;) {
        {
            const std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        // Our queue's events, then a read prepared: whichever thread reads
        // the socket next queues our events for us.
        while (connected && wl_display_prepare_read_queue(display_, queue_) != 0) {
            if (wl_display_dispatch_queue_pending(display_, queue_) < 0) connected = false;
        }
        if (connected) wl_display_flush(display_);
        watched.clear();
        watched.push_back({wakeup_->fd(), POLLIN, 0});
        watched.push_back({connected ? displayFd : -1, POLLIN, 0});
        const int timeoutMs = transfers_->prepare(watched, PipeTransfers::Clock::now());
        const int ready = ::poll(watched.data(), static_cast<nfds_t>(watched.size()), timeoutMs);
        // The prepared read ends at once: Qt's thread may be waiting for it.
        if (connected) {
            if (ready > 0 && watched[1].revents != 0) {
                if (wl_display_read_events(display_) < 0) connected = false;
            } else {
                wl_display_cancel_read(display_);
            }
            if (connected && wl_display_dispatch_queue_pending(display_, queue_) < 0) connected = false;
        }
        if (ready > 0 && watched[0].revents != 0) wakeup_->clear();
        transfers_->advance(watched, 2, PipeTransfers::Clock::now());
    }
}

void WaylandSelection::sendRequested(wl_data_source* source, const char* type, int fd) {
    std::shared_ptr<CopiedPicture> copied;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [offered, picture] : sources_)
            if (offered == source) copied = picture;
    }
    transfers_->start(std::move(copied), QString::fromUtf8(type), fd);
}

void WaylandSelection::sourceCancelled(wl_data_source* source) {
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(sources_, [&](const auto& entry) { return entry.first == source; });
        if (ownSource_ == source) ownSource_ = nullptr;  // another program took the clipboard
    }
    wl_data_source_destroy(source);
}

void WaylandSelection::deviceReleased(wl_callback* callback) {
    wl_data_device* device = nullptr;
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(releasing_, [&](const auto& entry) {
            if (entry.first != callback) return false;
            device = entry.second;
            return true;
        });
    }
    wl_callback_destroy(callback);
    // Released already: only the proxy goes.
    if (device) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(device));
}
