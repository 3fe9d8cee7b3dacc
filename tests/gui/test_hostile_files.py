"""Tiny files that claim huge pictures or endless scans, opened or pasted in
the real program under an address-space limit: each is answered with a
message after little work, and the picture on screen stays as it was."""
import os
import struct
import threading
import time

from Xlib import X, Xatom, display as xdisplay
from Xlib.protocol import event as xevent

import picture_steps as ps
from wobble_driver import Session, run_tests, wait_for

# Generous: the readers answer these with well under a second of work; before
# they were bounded they worked from 20 seconds to minutes. Counted in the
# program's CPU time, which a loaded machine does not stretch as it does
# wall-clock time.
ANSWER_CPU_SECONDS = 5.0
# The program's own address space plus room for ordinary pictures, but not
# for the gigabytes these files claim.
ADDRESS_SPACE_KB = 3 * 1024 * 1024


def bmp_header_only(width, height, bits=24):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54, 0, 0, 54) + info


def progressive_grey_empty_scans(width, height, scans):
    """A DC scan, then the same AC band again and again, none with data."""
    f = b"\xff\xd8\xff\xdb\x00\x43\x00" + bytes([1] * 64)
    f += b"\xff\xc2\x00\x0b\x08" + struct.pack(">HH", height, width) + b"\x01\x01\x11\x00"
    for table_class in (0x00, 0x10):
        f += b"\xff\xc4\x00\x14" + bytes([table_class, 1]) + bytes(15) + b"\x00"
    f += b"\xff\xda\x00\x08\x01\x01\x00\x00\x00\x00"
    f += b"\xff\xda\x00\x08\x01\x01\x00\x01\x3f\x00" * scans
    return f + b"\xff\xd9"


HOSTILE = [
    ("billion.bmp", bmp_header_only(1000000000, 1)),  # 54 bytes, a 3 GB row
    ("tall.bmp", bmp_header_only(1, 1000000000)),
    ("scans.jpg", progressive_grey_empty_scans(8000, 8000, 999)),  # 10 KB, a billion block visits
    ("huge.jpg", progressive_grey_empty_scans(32000, 32000, 999)),
]


def cpu_seconds(pid):
    """The CPU time the process has used so far, user and system."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def open_pattern(s):
    """Opens a small pattern, the picture the failures must leave alone; its pixels."""
    picture = ps.pattern(40, 30)
    ps.load(s, ps.save_bmp(picture, os.path.join(s.tmp, "pattern.bmp")))
    return picture


def under_address_space_limit():
    """A prefix that starts the program under the address-space limit."""
    return ["sh", "-c", 'ulimit -v %d && exec "$@"' % ADDRESS_SPACE_KB, "sh"]


def open_and_time_the_answer(s, path):
    """Loads the file through the open dialog; the program's CPU seconds from
    confirming the name to the message box, and the box."""
    ps.fill_file_name(s, "ctrl+l", "Open", path)
    start = cpu_seconds(s.app.pid)
    s.xdotool("key", "Return")
    box = wait_for(lambda: ps.message_box(s), 60.0, "the message box")
    return cpu_seconds(s.app.pid) - start, box


def test_hostile_files_are_refused_quickly_and_keep_the_picture():
    s = Session()
    try:
        s.start(prefix=under_address_space_limit())
        picture = open_pattern(s)
        for name, data in HOSTILE:
            path = os.path.join(s.tmp, name)
            with open(path, "wb") as f:
                f.write(data)
            seconds, box = open_and_time_the_answer(s, path)
            print("%-12s answered after %.2f s of CPU" % (name, seconds), flush=True)
            assert seconds < ANSWER_CPU_SECONDS, "%s answered after %.1f s of CPU" % (name, seconds)
            ps.dismiss(s, box)
            assert s.app.poll() is None, "the program ended after " + name
            ps.assert_equal_pictures(ps.copy_picture(s), picture, "after refusing " + name)
    finally:
        s.close()


def test_a_pasted_jpeg_of_endless_scans_is_refused_like_the_file():
    s = Session()
    try:
        s.start(prefix=under_address_space_limit())
        picture = open_pattern(s)
        path = os.path.join(s.tmp, "scans.jpg")
        with open(path, "wb") as f:
            f.write(progressive_grey_empty_scans(8000, 8000, 20000))
        s.offer_clipboard(path, "image/jpeg")
        start = cpu_seconds(s.app.pid)
        ps.paste(s)
        box = wait_for(lambda: ps.message_box(s), 60.0, "the message box")
        seconds = cpu_seconds(s.app.pid) - start
        print("the paste answered after %.2f s of CPU" % seconds, flush=True)
        assert seconds < ANSWER_CPU_SECONDS, "the paste answered after %.1f s of CPU" % seconds
        ps.dismiss(s, box)
        ps.assert_equal_pictures(ps.copy_picture(s), picture, "after refusing the paste")
    finally:
        s.close()


def test_a_clipboard_owner_that_never_answers_gives_a_message():
    with Session() as s:
        s.start()
        picture = open_pattern(s)
        ps.take_clipboard(s)  # a window of the test's own that never answers
        ps.paste(s)
        # Qt gives up on the owner after 5 s; before, it asked fifteen times.
        box = wait_for(lambda: ps.message_box(s), 30.0, "the message box")
        ps.dismiss(s, box)
        assert s.app.poll() is None, "the program ended"
        ps.assert_equal_pictures(ps.copy_picture(s), picture, "after the failed paste")


class OwnerThatStopsHalfway(threading.Thread):
    """Another program that owns the clipboard and offers a PNG, then says it
    sends it in pieces (four gigabytes of them) and sends none."""

    def __init__(self, s):
        super().__init__(daemon=True)
        self.dpy = xdisplay.Display(s.display_name)
        atom = self.dpy.intern_atom
        self.targets, self.png, self.incr = atom("TARGETS"), atom("image/png"), atom("INCR")
        window = self.dpy.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        window.set_selection_owner(atom("CLIPBOARD"), X.CurrentTime)
        self.dpy.sync()
        self.stopping = False
        self.start()

    def run(self):
        while not self.stopping:
            while self.dpy.pending_events():
                e = self.dpy.next_event()
                if e.type == X.SelectionRequest:
                    self.answer(e)
            time.sleep(0.005)
        self.dpy.close()

    def answer(self, e):
        prop = e.property or e.target
        if e.target == self.targets:
            e.requestor.change_property(prop, Xatom.ATOM, 32, [self.targets, self.png])
        elif e.target == self.png:
            e.requestor.change_property(prop, self.incr, 32, [0xFFFFFFFF])
        else:
            prop = X.NONE
        e.requestor.send_event(xevent.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                      target=e.target, property=prop), event_mask=0)
        self.dpy.flush()


def test_a_clipboard_owner_that_stops_sending_halfway_gives_a_message():
    with Session() as s:
        s.start()
        picture = open_pattern(s)
        owner = OwnerThatStopsHalfway(s)
        try:
            ps.paste(s)
            box = wait_for(lambda: ps.message_box(s), 30.0, "the message box")
            ps.dismiss(s, box)
        finally:
            owner.stopping = True
            owner.join()
        assert s.app.poll() is None, "the program ended"
        ps.assert_equal_pictures(ps.copy_picture(s), picture, "after the failed paste")


if __name__ == "__main__":
    run_tests([test_hostile_files_are_refused_quickly_and_keep_the_picture,
               test_a_pasted_jpeg_of_endless_scans_is_refused_like_the_file,
               test_a_clipboard_owner_that_never_answers_gives_a_message,
               test_a_clipboard_owner_that_stops_sending_halfway_gives_a_message])
