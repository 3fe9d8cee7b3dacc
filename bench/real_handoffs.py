"""Times the hand-offs of the whole picture through the real program under
Xvfb, as a person does them, each against a floor measured in the same run:

- copy: Ctrl+C, then another program reads the picture as image/png
  (`xclip -o`), against `xclip` serving the same PNG bytes to `xclip -o`;
- paste: a PNG offered by `xclip`, Ctrl+V, against that transfer plus a plain
  decode of the same bytes (PIL);
- open: a 24-bit BMP dropped on the window, until it shows, against
  reading the file into memory;
- save: the same picture saved as BMP through the dialog, against
  `dd conv=fsync` of the same bytes.

Each prints its wall time, the same net of its fixed cost (the same action on
a 16 x 16 picture: input, drop or dialog, clipboard round trips), the net's
ratio to the floor, the peak resident memory it added (in pictures of
width x height x 3 bytes, from VmHWM after a reset), and the longest time the
window took to answer a ping while it ran. The end of a paste, which holds
input back, is seen by a Ctrl+C typed right after it: the program takes the
clipboard once the paste is done (or typed again once the progress dialog
has gone: keys typed while it shows go nowhere). The memory of an open or a paste
is taken again without that copy, until the picture shows on the screen.

    /usr/bin/python3 bench/real_handoffs.py build/default/wobblegon [megapixels [cores]]

With --wayland after the program the copy and the paste run natively on
Weston nested in Xvfb instead (wayland_desktop): the copy from Ctrl+C until
`wl-paste` has read the program's PNG, against `wl-paste` reading the same
bytes from `wl-copy`; the paste of a PNG offered by `wl-copy` until it shows,
against that transfer plus a plain decode. A Wayland client cannot be pinged:
the window's answer is how long Shift+F10 takes to show the context menu,
typed right after the copy (while its PNG is made and the compositor's own
clipboard reads it) and while a reader that stopped reading holds a pipe.

Not a test: the numbers depend on the machine."""
import io
import os
import subprocess
import sys
import threading
import time

import numpy as np
from PIL import Image, ImageGrab
from Xlib import X, XK, display as xdisplay
from Xlib.ext import xtest
from Xlib.protocol import event as xevent

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gui"))
import picture_steps as ps  # noqa: E402
import xdnd  # noqa: E402
from wobble_driver import DriverError, Session, wait_for  # noqa: E402

from real_program import SIZES, status_kb  # noqa: E402


class Answering:
    """Pings the window back to back on a connection of its own while an
    action runs; the longest wait for an answer."""

    def __init__(self, s):
        self.s, self.longest, self.stop = s, 0.0, threading.Event()

    def __enter__(self):
        self.thread = threading.Thread(target=self.run)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()

    def run(self):
        dpy = xdisplay.Display(self.s.display_name)
        root = dpy.screen().root
        root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
        window = dpy.create_resource_object("window", self.s.wid)
        protocols, ping = dpy.intern_atom("WM_PROTOCOLS"), dpy.intern_atom("_NET_WM_PING")
        stamp = 1 << 20
        while not self.stop.is_set():
            stamp += 1
            sent = time.monotonic()
            window.send_event(xevent.ClientMessage(window=window, client_type=protocols,
                                                   data=(32, [ping, stamp, self.s.wid, 0, 0])), event_mask=0)
            dpy.flush()
            while not self.stop.is_set():
                if dpy.pending_events():
                    e = dpy.next_event()
                    if e.type == X.ClientMessage and e.data[1][0] == ping and e.data[1][1] == stamp:
                        break
                else:
                    time.sleep(0.001)
            self.longest = max(self.longest, time.monotonic() - sent)
        dpy.close()


def timed(run):
    start = time.monotonic()
    run()
    return time.monotonic() - start


def best_of(n, run):
    return min(timed(run) for _ in range(n))


PROGRESS_TITLES = "(Opening|Pasting|Saving)"


def type_ctrl_c(s):
    """Ctrl+C as the keyboard types it (XTEST), to the focused window: at
    once, where a spawned xdotool would take tens of milliseconds that the
    program's work could hide in."""
    ctrl, c = s.dpy.keysym_to_keycode(XK.XK_Control_L), s.dpy.keysym_to_keycode(XK.XK_c)
    for kind, code in ((X.KeyPress, ctrl), (X.KeyPress, c), (X.KeyRelease, c), (X.KeyRelease, ctrl)):
        xtest.fake_input(s.dpy, kind, code)
    s.dpy.flush()


def after_input_held_back(s, owner):
    """Waits until the program has handled every earlier input (and so
    finished the action that held it back): it takes the clipboard from its
    owner before the action (not the program). The window has the focus.
    Keys typed while the progress dialog is up go nowhere, so once it has
    shown, Ctrl+C is typed again when it has gone."""
    def taken():
        return s.clipboard_owner() not in (X.NONE, owner) and s.clipboard_owner()

    type_ctrl_c(s)
    start = time.monotonic()
    looked = start
    while not taken():
        now = time.monotonic()
        if now > start + 600:
            raise DriverError("timed out waiting for the program to take the clipboard")
        time.sleep(0.002)
        # Looking for the dialog spawns xdotool: not at every turn.
        if now < looked + 0.1:
            continue
        looked = now
        dialogs = ps.windows_by_exact_name(s, PROGRESS_TITLES)
        if dialogs:
            for dialog in dialogs:
                ps.wait_gone(s, dialog, timeout=600)
            s.focus()
            type_ctrl_c(s)
            wait_for(taken, 60, "the program to take the clipboard")
            return


def wait_shown(s, corner, x, y):
    """Waits until the picture's top-left corner shows near the top-left of
    the window's client area (x, y): a small grab, looked at every 2 ms."""
    deadline = time.monotonic() + 600
    while not ps.find(np.array(ImageGrab.grab(bbox=(x, y, x + 120, y + 120), xdisplay=s.display_name)
                               .convert("RGB")), corner):
        if time.monotonic() > deadline:
            raise DriverError("timed out waiting for the picture to show")
        time.sleep(0.002)


class Measure:
    """One action's wall time, the peak resident memory it added (VmHWM after
    a reset, in KiB) and the longest time the window took to answer."""

    def __init__(self, s, action):
        pid = s.app.pid
        s.barrier(timeout=120)
        rss = status_kb(pid, "VmRSS")
        with open("/proc/%d/clear_refs" % pid, "w") as f:
            f.write("5")
        with Answering(s) as answering:
            self.seconds = timed(action)
        self.peak_kb = status_kb(pid, "VmHWM") - rss
        self.longest = answering.longest


def peak_until_shown(s, action, corner):
    """The peak resident memory (KiB) an action adds until the picture's
    top-left corner shows on the screen: for the memory of an open or a
    paste alone, without the copy that marks the end of the timed run."""
    pid = s.app.pid
    s.barrier(timeout=120)
    rss = status_kb(pid, "VmRSS")
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")
    action()
    wait_for(lambda: ps.find(ps.screen(s), corner), 600, "the picture to show")
    return status_kb(pid, "VmHWM") - rss


def photo(width, height):
    """A photo-like picture: smooth gradients with a little noise."""
    rng = np.random.default_rng(3)
    x = np.linspace(0, 255, width, dtype=np.float32)[None, :]
    y = np.linspace(0, 255, height, dtype=np.float32)[:, None]
    pixels = np.empty((height, width, 3), dtype=np.uint8)
    for c, (a, b) in enumerate(((1.0, 0.0), (0.0, 1.0), (0.5, 0.5))):
        pixels[..., c] = np.clip(a * x + b * y + rng.normal(0, 6, (height, width)), 0, 255)
    return pixels


def handoffs(s, name, width, height):
    """Opens, copies, pastes and saves a picture of the given size through
    the program; each action's Measure and its floor in seconds."""
    pixels = photo(width, height)
    corner = pixels[:24, :32].copy()
    bmp = os.path.join(s.tmp, name + ".bmp")
    with open(bmp, "wb") as f:
        f.write(ps.bmp24_bytes(pixels))
    png = os.path.join(s.tmp, name + ".png")
    Image.fromarray(pixels).save(png, compress_level=6)
    with open(png, "rb") as f:
        png_bytes = f.read()
    del pixels
    env = dict(os.environ, DISPLAY=s.display_name)
    x0, y0 = s.client_geometry()[:2]
    results = {}

    def xclip_read(mime="image/png"):
        subprocess.run(["xclip", "-selection", "clipboard", "-t", mime, "-o"], env=env,
                       stdout=subprocess.DEVNULL, check=True, timeout=120)

    # Open: a drop from a file manager, until the picture shows. (The drop
    # opens the file after answering it, so a key typed right after the
    # drop may come before the open: no end marker.)
    def open_by_drop():
        dropped = xdnd.drop_files(s.display_name, s.wid, [bmp], x0 + 200, y0 + 150, timeout=600)
        if not (dropped.accepted and dropped.finished):
            raise SystemExit("the dropped picture was not taken")
        wait_shown(s, corner, x0, y0)

    results["open"] = Measure(s, open_by_drop), best_of(3, lambda: open(bmp, "rb").read())

    def drop_only(path):
        dropped = xdnd.drop_files(s.display_name, s.wid, [path], x0 + 200, y0 + 150, timeout=600)
        if not (dropped.accepted and dropped.finished):
            raise SystemExit("the dropped picture was not taken")

    if name != "tiny":
        # Its memory alone: back to a small picture, then the drop again.
        drop_only(os.path.join(s.tmp, "tiny.bmp"))
        results["open"][0].peak_kb = peak_until_shown(s, lambda: drop_only(bmp), corner)

    # Copy: the program's PNG read by another program, against the same
    # transfer between two clipboard programs.
    def transfer():
        server = s.offer_clipboard(png, "image/png")
        seconds = timed(xclip_read)
        server.kill()
        server.wait()
        return seconds

    transfer_floor = min(transfer() for _ in range(3))

    def copy_and_read():
        mine = ps.take_clipboard(s)
        s.focus()
        type_ctrl_c(s)
        wait_for(lambda: s.clipboard_owner() not in (X.NONE, mine) and s.clipboard_owner(), 60,
                 "the program to own the clipboard", interval=0.002)
        xclip_read()

    results["copy"] = Measure(s, copy_and_read), transfer_floor

    # Paste: a PNG from another program, against the transfer plus a plain decode.
    decode_floor = best_of(3, lambda: np.asarray(Image.open(io.BytesIO(png_bytes)).convert("RGB")))
    s.offer_clipboard(png, "image/png")

    def paste():
        s.focus()
        s.key("ctrl+v")
        after_input_held_back(s, s.clipboard_owner())

    results["paste"] = Measure(s, paste), transfer_floor + decode_floor
    if name != "tiny":
        drop_only(os.path.join(s.tmp, "tiny.bmp"))
        server = s.offer_clipboard(png, "image/png")

        def paste_only():
            s.focus()
            s.key("ctrl+v")

        results["paste"][0].peak_kb = peak_until_shown(s, paste_only, corner)
        server.kill()

    # Save as BMP, from confirming the name in the dialog.
    out = os.path.join(s.tmp, name + "-saved.bmp")
    dd_out = os.path.join(s.tmp, "dd.bmp")
    dd_floor = best_of(3, lambda: subprocess.run(["dd", "if=" + bmp, "of=" + dd_out, "bs=4M", "conv=fsync"],
                                                 stderr=subprocess.DEVNULL, check=True))
    os.remove(dd_out)
    ps.fill_file_name(s, "ctrl+s", "Save As", out)

    def save():
        s.xdotool("key", "Return")
        # The saved file takes its name once it is whole.
        wait_for(lambda: os.path.exists(out), 600, "the saved file")

    results["save"] = Measure(s, save), dd_floor
    if not os.path.exists(out) or os.path.getsize(out) != os.path.getsize(bmp):
        s.screenshot().save("/tmp/handoffs-save.png")
        raise SystemExit("the picture was not saved as %s: %s" % (out, sorted(os.listdir(s.tmp))))
    return results, len(png_bytes)


def wayland_handoffs(program, megapixels):
    from wayland_desktop import WaylandDesktop

    width, height = SIZES[megapixels]
    pixels = photo(width, height)
    corner = pixels[:24, :32].copy()
    with WaylandDesktop(program) as d:
        png = os.path.join(d.tmp, "photo.png")
        Image.fromarray(pixels).save(png, compress_level=6)
        with open(png, "rb") as f:
            png_bytes = f.read()
        del pixels
        d.start()

        def wl_read():
            subprocess.run(["wl-paste", "--no-newline", "--type", "image/png"], env=d.env,
                           stdout=subprocess.DEVNULL, check=True, timeout=600)

        owner = None

        def offer():
            nonlocal owner
            owner = d.wl_copy(png, previous=owner)

        def transfer():
            offer()
            return timed(wl_read)

        floor = min(transfer() for _ in range(3))
        decode_floor = best_of(3, lambda: np.asarray(Image.open(io.BytesIO(png_bytes)).convert("RGB")))

        # Paste: Ctrl+V until the picture's corner shows.
        def paste():
            d.key("ctrl+v")
            wait_for(lambda: ps.find(d.screen(), corner), 600, "the picture to show", interval=0.002)

        offer()
        d.activate()
        d.settle()
        paste_seconds = timed(paste)

        # Copy: Ctrl+C until wl-paste has read the program's PNG (the
        # program offers Qt's image type, which wl-copy did not).
        def copy():
            d.key("ctrl+c")
            wait_for(lambda: "application/x-qt-image" in d.wl_types(), 60, "the program's copy", interval=0.002)
            wl_read()

        copies, menus = [], []
        for _ in range(3):
            d.activate()
            d.settle()
            copies.append(timed(copy))
            # The window's answer right after a copy.
            d.activate()
            d.settle()
            d.key("ctrl+c")
            menus.append(d.open_menu())
            d.close_menu()
        # And beside a reader that stopped reading.
        stalled = subprocess.Popen(["sh", "-c", "wl-paste --no-newline --type image/png | sleep 1000"],
                                   env=d.env, start_new_session=True)
        try:
            time.sleep(1)
            d.activate()
            stalled_menu = d.open_menu()
            d.close_menu()
            beside = timed(wl_read)
        finally:
            os.killpg(stalled.pid, 9)
            stalled.wait()
        if owner:
            owner.kill()
    print("Wayland (Weston in Xvfb): picture %d x %d (%d MP); PNG %.1f MB" % (width, height, megapixels,
                                                                            len(png_bytes) / 1e6))
    print("copy   %8.1f ms = %5.2f x its floor, wl-copy -> wl-paste (%6.1f ms); best of 3"
          % (min(copies) * 1e3, min(copies) / floor, floor * 1e3))
    print("paste  %8.1f ms = %5.2f x its floor, transfer + plain decode (%6.1f ms)"
          % (paste_seconds * 1e3, paste_seconds / (floor + decode_floor), (floor + decode_floor) * 1e3))
    print("menu after Ctrl+C: %s ms (idle ~60); beside a stalled reader %.0f ms; "
          "a second reader beside it %.1f ms" % (", ".join("%.0f" % (m * 1e3) for m in menus),
                                                 stalled_menu * 1e3, beside * 1e3))


def main():
    if len(sys.argv) > 2 and sys.argv[2] == "--wayland":
        wayland_handoffs(os.path.abspath(sys.argv[1]), int(sys.argv[3]) if len(sys.argv) > 3 else 24)
        return
    program = os.path.abspath(sys.argv[1])
    megapixels = int(sys.argv[2]) if len(sys.argv) > 2 else 24
    # The program on that many cores only (its worker threads included).
    cores = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    width, height = SIZES[megapixels]
    picture_kb = width * 3 * height / 1024
    with Session(program) as s:
        s.start(prefix=["taskset", "-c", "0-%d" % (cores - 1)] if cores else ())
        s.xdotool("windowsize", s.wid, 1000, 720)
        s.barrier()
        # The same actions on a 16 x 16 picture: the fixed cost of the input,
        # the drop or dialog and the clipboard round trips.
        fixed, _ = handoffs(s, "tiny", 16, 16)
        big, png_size = handoffs(s, "photo", width, height)
    print("picture %d x %d (%d MP); PNG %.1f MB; %s" % (width, height, megapixels, png_size / 1e6,
                                                      "%d cores" % cores if cores else "all cores"))
    for action in ("open", "copy", "paste", "save"):
        (m, floor), (f, _) = big[action], fixed[action]
        net = max(m.seconds - f.seconds, 0.0)
        print("%-6s %8.1f ms, net of its fixed cost (%5.1f ms) %8.1f ms = %5.2f x its floor (%7.1f ms);"
              " peak +%.2f pictures; longest unanswered %.0f ms"
              % (action, m.seconds * 1e3, f.seconds * 1e3, net * 1e3, net / floor, floor * 1e3,
                 m.peak_kb / picture_kb, m.longest * 1e3), flush=True)


if __name__ == "__main__":
    main()
