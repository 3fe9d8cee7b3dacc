"""Times the hand-offs of the whole picture through the real program under
Xvfb, as a person does them, each against a floor measured in the same run:

- copy: Ctrl+C, then another program reads the picture as image/png
  (`xclip -o`), against `xclip` serving the same PNG bytes to `xclip -o`;
- paste: a PNG offered by `xclip`, Ctrl+V, against that transfer plus a plain
  decode of the same bytes (PIL);
- open: a 24-bit BMP dropped on the window, against reading the file into
  memory;
- save: the same picture saved as BMP through the dialog, against
  `dd conv=fsync` of the same bytes.

Each prints its wall time, its ratio to the floor, the peak resident memory
it added (in pictures of width × height × 3 bytes, from VmHWM after a reset),
and the longest time the window took to answer a ping while it ran. The end
of an action the program holds input back for is seen by a Ctrl+C sent right
after it: the program takes the clipboard once the action is done.

    /usr/bin/python3 bench/real_handoffs.py build/default/wobblegon [megapixels]

Not a test: the numbers depend on the machine."""
import io
import os
import subprocess
import sys
import threading
import time

import numpy as np
from PIL import Image
from Xlib import X, display as xdisplay
from Xlib.protocol import event as xevent

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gui"))
import picture_steps as ps  # noqa: E402
import xdnd  # noqa: E402
from wobble_driver import Session, wait_for  # noqa: E402

SIZES = {1: (1224, 817), 24: (6000, 4000), 100: (12240, 8170)}


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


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


def after_input_held_back(s, owner):
    """Waits until the program has handled every earlier input (and so
    finished the action that held it back): it takes the clipboard from its
    owner before the action (not the program)."""
    s.focus()
    s.key("ctrl+c")
    wait_for(lambda: s.clipboard_owner() not in (X.NONE, owner) and s.clipboard_owner(), 600,
             "the program to take the clipboard")


def measured(s, name, action, floor, picture_kb):
    pid = s.app.pid
    s.barrier(timeout=120)
    rss = status_kb(pid, "VmRSS")
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")
    with Answering(s) as answering:
        seconds = timed(action)
    peak = status_kb(pid, "VmHWM") - rss
    print("%-6s %8.1f ms = %5.2f x its floor (%7.1f ms); peak +%.2f pictures; longest unanswered %.0f ms"
          % (name, seconds * 1e3, seconds / floor, floor * 1e3, peak / picture_kb, answering.longest * 1e3),
          flush=True)


def main():
    program = os.path.abspath(sys.argv[1])
    megapixels = int(sys.argv[2]) if len(sys.argv) > 2 else 24
    width, height = SIZES[megapixels]
    picture_kb = width * 3 * height / 1024
    with Session(program) as s:
        rng = np.random.default_rng(3)
        # A photo-like picture: smooth gradients with a little noise.
        x = np.linspace(0, 255, width, dtype=np.float32)[None, :]
        y = np.linspace(0, 255, height, dtype=np.float32)[:, None]
        pixels = np.empty((height, width, 3), dtype=np.uint8)
        for c, (a, b) in enumerate(((1.0, 0.0), (0.0, 1.0), (0.5, 0.5))):
            pixels[..., c] = np.clip(a * x + b * y + rng.normal(0, 6, (height, width)), 0, 255)
        bmp = os.path.join(s.tmp, "photo.bmp")
        with open(bmp, "wb") as f:
            f.write(ps.bmp24_bytes(pixels))
        png = os.path.join(s.tmp, "photo.png")
        Image.fromarray(pixels).save(png, compress_level=6)
        with open(png, "rb") as f:
            png_bytes = f.read()
        del pixels
        env = dict(os.environ, DISPLAY=s.display_name)

        def xclip_read(mime="image/png"):
            subprocess.run(["xclip", "-selection", "clipboard", "-t", mime, "-o"], env=env,
                           stdout=subprocess.DEVNULL, check=True, timeout=600)

        def transfer():
            before = s.clipboard_owner()
            server = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i",
                                       "-loops", "1", png], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            wait_for(lambda: s.clipboard_owner() not in (X.NONE, before) and s.clipboard_owner(),
                     what="xclip to own the clipboard")
            seconds = timed(xclip_read)
            server.wait(timeout=60)
            return seconds

        s.start()
        s.xdotool("windowsize", s.wid, 1000, 720)
        s.barrier()
        x0, y0 = s.client_geometry()[:2]

        # Open: a drop, which the program finishes before it tells the source.
        read_floor = best_of(3, lambda: open(bmp, "rb").read())

        def open_by_drop():
            owner = ps.take_clipboard(s)
            dropped = xdnd.drop_files(s.display_name, s.wid, [bmp], x0 + 200, y0 + 150, timeout=600)
            if not (dropped.accepted and dropped.finished):
                raise SystemExit("the dropped picture was not taken")
            after_input_held_back(s, owner)

        measured(s, "open", open_by_drop, read_floor, picture_kb)

        # Copy: the program's PNG read by another program.
        transfer_floor = min(transfer() for _ in range(3))

        def copy_and_read():
            mine = ps.take_clipboard(s)
            s.focus()
            s.key("ctrl+c")
            wait_for(lambda: s.clipboard_owner() not in (X.NONE, mine) and s.clipboard_owner(), 60,
                     "the program to own the clipboard")
            xclip_read()

        measured(s, "copy", copy_and_read, transfer_floor, picture_kb)

        # Paste: a PNG from another program.
        decode_floor = best_of(3, lambda: np.asarray(Image.open(io.BytesIO(png_bytes)).convert("RGB")))

        def paste():
            s.focus()
            s.key("ctrl+v")
            after_input_held_back(s, s.clipboard_owner())

        s.offer_clipboard(png, "image/png")
        measured(s, "paste", paste, transfer_floor + decode_floor, picture_kb)

        # Save as BMP through the dialog.
        out = os.path.join(s.tmp, "saved.bmp")
        dd_out = os.path.join(s.tmp, "dd.bmp")
        dd_floor = best_of(3, lambda: subprocess.run(["dd", "if=" + bmp, "of=" + dd_out, "bs=4M", "conv=fsync"],
                                                     stderr=subprocess.DEVNULL, check=True))
        os.remove(dd_out)

        def save():
            owner = ps.take_clipboard(s)
            s.focus()
            s.xdotool("key", "--clearmodifiers", "ctrl+s")
            dialog = ps.wait_window(s, "Save As")
            s.focus(dialog)
            s.barrier(dialog)
            s.xdotool("key", "--clearmodifiers", "ctrl+a")
            s.type_text(out, dialog)
            start = time.monotonic()
            s.xdotool("key", "Return")
            ps.wait_gone(s, dialog)
            after_input_held_back(s, owner)
            return time.monotonic() - start

        # Only the part after the name is confirmed counts.
        seconds = []
        measured(s, "save", lambda: seconds.append(save()), dd_floor, picture_kb)
        print("save, from confirming the name: %.1f ms = %.2f x dd conv=fsync" % (seconds[0] * 1e3,
                                                                                  seconds[0] / dd_floor))
        print("picture %d x %d (%d MP); PNG %.1f MB" % (width, height, megapixels, len(png_bytes) / 1e6))


if __name__ == "__main__":
    main()
