#pragma once
// The seat's selection (the clipboard) on Wayland, offered from data sources
// of the program's own on the application's Wayland connection: their events
// go to an event queue of its own, dispatched on a thread of its own, which
// writes the copied picture's bytes to the programs that read it. Neither
// the offering nor the writing waits on the window's thread, nor the window
// on them.
//
// Each copy takes the selection through a data device made for it and
// released at once: compositors hand a client's drags, and on some the bytes
// of other programs' offers, to one data device of the client only, and that
// must stay Qt's (its drops and pastes go through it).
//
// Thread rules: offer() and current() are called on the window's thread;
// every listener runs on the selection's thread, which owns every source
// once it is made. Requests are sent from whichever thread needs them
// (libwayland takes them from any).
#include "clipboard/CopiedPicture.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_seat;
struct wl_data_device_manager;
struct wl_data_source;
struct wl_data_device;
struct wl_callback;

class PipeTransfers;

class WaylandSelection {
public:
    // Null when the compositor offers no data device manager that can
    // release a device, or no seat.
    static std::unique_ptr<WaylandSelection> connect(wl_display* display);
    ~WaylandSelection();
    WaylandSelection(const WaylandSelection&) = delete;
    WaylandSelection& operator=(const WaylandSelection&) = delete;

    // Makes `copied` the selection, with the serial of the input that asked
    // for it; null clears the selection.
    void offer(std::shared_ptr<CopiedPicture> copied, std::uint32_t serial);
    // This program's copy while it is the selection (until another program
    // takes it, as the compositor tells its source).
    std::shared_ptr<CopiedPicture> own() const;

private:
    struct Globals;
    struct Listeners;
    class Wakeup;

    WaylandSelection(wl_display* display, wl_event_queue* queue, std::unique_ptr<Wakeup> wakeup);
    void run();

    // Listeners, on the selection's thread.
    void sendRequested(wl_data_source* source, const char* type, int fd);
    void sourceCancelled(wl_data_source* source);
    void deviceReleased(wl_callback* callback);

    wl_display* const display_;
    wl_event_queue* const queue_;
    std::unique_ptr<Wakeup> wakeup_;
    wl_display* onQueue_ = nullptr;  // the display's requests whose answers go to our queue
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_data_device_manager* manager_ = nullptr;
    std::uint32_t seatVersion_ = 0;

    mutable std::mutex mutex_;
    // Every source of ours the compositor may still ask for bytes, with its picture.
    std::vector<std::pair<wl_data_source*, std::shared_ptr<CopiedPicture>>> sources_;  // under mutex_
    wl_data_source* ownSource_ = nullptr;  // under mutex_
    // The devices of copies, until the compositor has released them.
    std::vector<std::pair<wl_callback*, wl_data_device*>> releasing_;  // under mutex_
    bool stopping_ = false;  // under mutex_

    std::unique_ptr<PipeTransfers> transfers_;  // the thread's own
    std::thread thread_;
};
