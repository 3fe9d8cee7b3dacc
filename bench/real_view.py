"""Times the view at a new geometry through the real program under Xvfb: Ctrl+T
(stretch the view to the window) on and off, and an Undo after a bulge, on a
picture of the given size, against an unbound key (F8) timed the same way.

Each action is typed through XTEST, at once, and timed until the window has
answered two pings after it (every event handled and the window repainted),
waiting on the connection rather than polling, so that the waits cost the
same for every kind of action. The time of the last change the window made
to the screen (XDamage) is printed too.

    /usr/bin/python3 bench/real_view.py build/default/wobblegon [1|24|100]

Prints medians in milliseconds. Not a test: the numbers depend on the machine."""
import os
import select
import statistics
import sys
import time

import numpy as np
from Xlib import X, XK
from Xlib import protocol
from Xlib.ext import damage, xtest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gui"))
import picture_steps as ps  # noqa: E402
import xdnd  # noqa: E402
from real_program import SIZES  # noqa: E402
from wobble_driver import Session  # noqa: E402


class ViewClock:
    """Types keys through XTEST and waits for the window's answer to two pings,
    noting the window's screen changes meanwhile."""

    def __init__(self, s):
        self.s = s
        self.dpy = s.dpy
        self.window = self.dpy.create_resource_object("window", s.wid)
        self.dpy.damage_query_version()
        self.window.damage_create(damage.DamageReportRawRectangles)
        self.protocols = self.dpy.intern_atom("WM_PROTOCOLS")
        self.ping = self.dpy.intern_atom("_NET_WM_PING")
        self.serial = 1 << 20
        self.damage_event = self.dpy.query_extension("DAMAGE").first_event + damage.DamageNotifyCode

    def codes(self, keys):
        return [self.dpy.keysym_to_keycode(XK.string_to_keysym(k)) for k in keys]

    def type_keys(self, keys):
        codes = self.codes(keys)
        for code in codes:
            xtest.fake_input(self.dpy, X.KeyPress, code)
        for code in reversed(codes):
            xtest.fake_input(self.dpy, X.KeyRelease, code)

    def send_ping(self):
        self.serial += 1
        event = protocol.event.ClientMessage(window=self.window, client_type=self.protocols,
                                             data=(32, [self.ping, self.serial, self.s.wid, 0, 0]))
        self.window.send_event(event, event_mask=0)
        self.dpy.flush()
        return self.serial

    def wait_answer(self, stamp, changes, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            while self.dpy.pending_events():
                e = self.dpy.next_event()
                if e.type == self.damage_event:
                    changes.append(time.monotonic())
                elif (e.type == X.ClientMessage and e.client_type == self.protocols and e.data[1][0] == self.ping
                      and e.data[1][1] == stamp):
                    return
            left = deadline - time.monotonic()
            if left <= 0:
                raise SystemExit("the window did not answer")
            select.select([self.dpy.fileno()], [], [], left)

    def settle(self):
        changes = []
        for _ in range(2):
            self.wait_answer(self.send_ping(), changes)

    def time_keys(self, keys):
        """(seconds until answered, seconds until the last screen change or None)."""
        self.settle()
        changes = []
        start = time.monotonic()
        self.type_keys(keys)
        for _ in range(2):
            self.wait_answer(self.send_ping(), changes)
        end = time.monotonic()
        return end - start, (changes[-1] - start) if changes else None


def main():
    program = sys.argv[1]
    megapixels = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    width, height = SIZES[megapixels]
    s = Session(program, screen="1280x1024x24")
    with s:
        path = os.path.join(s.tmp, "big.bmp")
        rows = np.random.default_rng(2).integers(0, 256, size=(height, width, 3), dtype=np.uint8)
        with open(path, "wb") as f:
            f.write(ps.bmp24_bytes(rows))
        del rows
        s.start()
        s.xdotool("windowsize", s.wid, 1200, 900)
        s.barrier()
        x, y = s.client_geometry()[:2]
        dropped = xdnd.drop_files(s.display_name, s.wid, [path], x + 200, y + 150, timeout=300)
        if not (dropped.accepted and dropped.finished):
            raise SystemExit("the dropped picture was not taken")
        s.barrier(timeout=300)
        s.focus()
        clock = ViewClock(s)
        reps = 30
        results = {name: ([], []) for name in ("unbound key", "Ctrl+T on", "Ctrl+T off", "Undo after a bulge")}

        def record(name, timing):
            results[name][0].append(timing[0])
            if timing[1] is not None:
                results[name][1].append(timing[1])

        for _ in range(reps):
            record("unbound key", clock.time_keys(["F8"]))
            record("Ctrl+T on", clock.time_keys(["Control_L", "t"]))
            record("Ctrl+T off", clock.time_keys(["Control_L", "t"]))
            s.click(x + 300, y + 300)
            record("Undo after a bulge", clock.time_keys(["Control_L", "u"]))
        base = statistics.median(results["unbound key"][0])
        print("picture %d x %d (%d MP), window 1200 x 900" % (width, height, megapixels))
        for name, (answered, changed) in results.items():
            last = ("last screen change %.2f ms" % (statistics.median(changed) * 1e3)) if changed else "no screen change"
            print("%-20s answered %.2f ms = %.2f x the unbound key; %s"
                  % (name, statistics.median(answered) * 1e3, statistics.median(answered) / base, last))


if __name__ == "__main__":
    main()
