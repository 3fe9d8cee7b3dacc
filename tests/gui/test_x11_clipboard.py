"""Pastes from clipboard owners that make other programs wait, in the real
program under Xvfb: a list of ten thousand formats with the picture last, an
owner that refuses the first requestor and then keeps every other one
waiting (mute, or sending in slow pieces, or a byte at a time), pieces that
trickle in, a stream that never ends until Cancel, and a lone X pixmap; and a
copy read as BMP in pieces, byte for byte; and Qt on another display than
$DISPLAY names.

The owner pings the window before each step it takes (an answer, a piece) and
takes the step only once the window has answered: a window whose thread
waited on this owner could answer only once that wait gave up, and the paste
would then fail. So every test checks both that each ping was answered and
what the paste gave: the picture exactly, or nothing and no message, or the
message with the picture unchanged. No test measures time."""
import io
import itertools
import os
import select
import subprocess
import threading
import time

import numpy as np
from PIL import Image
from Xlib import X, Xatom, display as xdisplay
from Xlib.protocol import event as xevent

import picture_steps as ps
from test_accessibility import AccessibleSession
from wobble_driver import DriverError, Session, run_tests, start_session, wait_for

# How long the owner waits for anything at all before it gives up on the
# test: a guard against hanging, never a limit on the program.
HANG_GUARD = 60.0


class Owner(threading.Thread):
    """Another program owning the clipboard on a connection of its own.

    `offer(owner, request)` says how to answer a request, on the owner's
    thread: None to stay mute, or (type, format, data) with data as bytes or
    a list of atoms. Bytes longer than `piece` go incrementally, `piece`
    bytes at a time; `endless` sends pieces until the requestor stops taking
    them. `refuse_first` refuses every request from the first requestor
    window it sees, and keeps `offer` for the others. Made on the test's
    thread, it runs once started: from then on only its own thread uses its
    connection."""

    def __init__(self, s, offer, piece=None, endless=False, refuse_first=False, stop_after=None):
        super().__init__(daemon=True)
        self.s, self.offer, self.piece, self.endless, self.refuse_first = s, offer, piece, endless, refuse_first
        self.stop_after = stop_after
        self.dpy = xdisplay.Display(s.display_name)
        self.dpy.set_error_handler(lambda error, request: self.errors.append(error))
        self.errors = []
        self.atom = self.dpy.intern_atom
        self.targets, self.incr = self.atom("TARGETS"), self.atom("INCR")
        root = self.dpy.screen().root
        root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
        self.window = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.window.set_selection_owner(self.atom("CLIPBOARD"), X.CurrentTime)
        self.dpy.sync()
        self._protocols, self._ping = self.atom("WM_PROTOCOLS"), self.atom("_NET_WM_PING")
        self._stamp = 1 << 24
        self.pings = 0
        self.requests = []  # (requestor id, target) in order
        self.refused = None  # the first requestor, when refusing it
        self.pieces_sent = 0
        self.failure = None
        self.stopping = threading.Event()
        self._held = []  # events read while waiting for a ping's answer
        self._sending = {}  # (requestor id, property) -> [requestor, type, data, offset]

    # -- the steps ---------------------------------------------------------
    def run(self):
        try:
            while not self.stopping.is_set():
                e = self._next_event(0.05)
                if e is None:
                    continue
                if e.type == X.SelectionRequest:
                    self._answer(e)
                elif e.type == X.PropertyNotify and e.state == X.PropertyDelete:
                    self._next_piece(e)
        except Exception as e:  # reported by the test
            self.failure = e
        finally:
            self.dpy.close()

    def _answer(self, e):
        requestor = e.requestor.id
        self.requests.append((requestor, e.target))
        prop = e.property or e.target
        if self.refuse_first and self.refused in (None, requestor):
            self.refused = requestor
            self.ping_window()
            self._notify(e, X.NONE)
            return
        answer = self.offer(self, e)
        if answer is None:
            return  # mute
        kind, fmt, data = answer
        self.ping_window()
        if isinstance(data, list) or self.piece is None or len(data) <= self.piece and not self.endless:
            e.requestor.change_property(prop, kind, fmt, data)
            self._notify(e, prop)
            return
        e.requestor.change_attributes(event_mask=X.PropertyChangeMask)
        e.requestor.change_property(prop, self.incr, 32, [min(len(data), 0xFFFFFFFF)])
        self._sending[(requestor, prop)] = [e.requestor, kind, data, 0]
        self._notify(e, prop)

    def _next_piece(self, e):
        sending = self._sending.get((e.window.id, e.atom))
        if sending is None or self.pieces_sent == self.stop_after:
            return
        requestor, kind, data, offset = sending
        self.ping_window()
        if self.endless:
            piece = data[offset % len(data):][:self.piece]
        else:
            piece = data[offset:offset + self.piece]
        requestor.change_property(e.atom, kind, 8, piece)
        self.dpy.flush()
        self.pieces_sent += 1
        sending[3] = offset + len(piece)
        if not piece:
            del self._sending[(e.window.id, e.atom)]

    def _notify(self, e, prop):
        e.requestor.send_event(xevent.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                      target=e.target, property=prop), event_mask=0)
        self.dpy.flush()

    def ping_window(self):
        """Pings the program's window and waits for the answer; the events
        that come meanwhile wait their turn."""
        self._stamp += 1
        window = self.dpy.create_resource_object("window", self.s.wid)
        window.send_event(xevent.ClientMessage(window=window, client_type=self._protocols,
                                               data=(32, [self._ping, self._stamp, self.s.wid, 0, 0])),
                          event_mask=0)
        self.dpy.flush()
        deadline = time.monotonic() + HANG_GUARD
        while True:
            e = self._read_event(deadline - time.monotonic())
            if e is None:
                raise DriverError("the window did not answer a ping while the owner held back its next step")
            if (e.type == X.ClientMessage and e.client_type == self._protocols and e.data[1][0] == self._ping
                    and e.data[1][1] == self._stamp):
                self.pings += 1
                return
            self._held.append(e)

    # -- events ------------------------------------------------------------
    def _next_event(self, timeout):
        if self._held:
            return self._held.pop(0)
        return self._read_event(timeout)

    def _read_event(self, timeout):
        deadline = time.monotonic() + max(timeout, 0)
        while not self.dpy.pending_events():
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([self.dpy.fileno()], [], [], min(left, 0.05))
        return self.dpy.next_event()

    def finish(self):
        self.stopping.set()
        self.join(HANG_GUARD)
        if self.failure:
            raise self.failure


def png_bytes(pixels):
    out = io.BytesIO()
    Image.fromarray(pixels, "RGB").save(out, "PNG")
    return out.getvalue()


def png_chunks(png):
    """Each chunk of a PNG file as (type, start, end): from its length field
    to past its CRC."""
    chunks, at = [], 8
    while at + 8 <= len(png):
        end = at + 12 + int.from_bytes(png[at:at + 4], "big")
        chunks.append((png[at + 4:at + 8], at, end))
        at = end
    return chunks


def message_text(s):
    """What a screen reader hears of the program's message box: the texts of
    its labels."""
    def box(n):
        return n["role"] in ("alert", "dialog") and n["name"] == "Wobblegon"
    s.wait_accessible("the message box", box)
    nodes = s.accessibles()
    at = next(i for i, n in enumerate(nodes) if box(n))
    inside = itertools.takewhile(lambda n: n["depth"] > nodes[at]["depth"], nodes[at + 1:])
    return [n["name"] for n in inside if n["role"] == "label" and n["name"]]


def opened_pattern(s, width=40, height=30):
    pixels = ps.pattern(width, height, seed=11)
    ps.load(s, ps.save_bmp(pixels, os.path.join(s.tmp, "pattern.bmp")))
    return pixels


def end_of_paste(s, owner_window):
    """Waits until the paste is over, by Ctrl+C typed after it: the program
    takes the clipboard once its input is no longer held back. Returns the
    message box when the paste ended in one (it holds the copy back). Keys
    typed while the progress dialog shows go to the dialog: typed again once
    it has gone."""
    s.xdotool("key", "--clearmodifiers", "ctrl+c")

    def over():
        owner = s.clipboard_owner()
        if owner not in (X.NONE, owner_window):
            return "copied"
        if ps.message_box(s):
            return "message"
        dialog = ps.window_by_exact_name(s, "Pasting")
        if dialog:
            ps.wait_gone(s, dialog, timeout=HANG_GUARD)
            s.focus()
            s.xdotool("key", "--clearmodifiers", "ctrl+c")
        return None

    return ps.message_box(s) if wait_for(over, HANG_GUARD, "the paste to end") == "message" else None


def working_picture(s):
    """The working picture, read back from the program's copy (as PNG)."""
    return np.array(Image.open(io.BytesIO(s.read_clipboard("image/png"))).convert("RGB"))


def paste_from(s, make_owner):
    """Ctrl+V with the owner `make_owner(s)` on the clipboard; returns the
    owner once the paste is over, and the message box it ended in, if any."""
    owner = make_owner(s)
    owner.start()
    try:
        s.focus()
        # Without a barrier: the owner's own pings tell whether the window answers.
        s.xdotool("key", "--clearmodifiers", "ctrl+v")
        box = end_of_paste(s, owner.window.id)
    finally:
        owner.finish()
    return owner, box


def assert_pasted(s, make_owner, pixels):
    owner, box = paste_from(s, make_owner)
    assert box is None, "the paste ended in a message"
    assert owner.pings > 0, "the owner was never asked"
    ps.assert_equal_pictures(working_picture(s), pixels, "the pasted picture")
    return owner


def assert_nothing_pasted(s, make_owner, picture):
    owner, box = paste_from(s, make_owner)
    assert box is None, "a message for a clipboard without a picture it could read"
    ps.assert_equal_pictures(working_picture(s), picture, "after the paste")
    return owner


def offering(formats):
    """An offer that lists `formats` ({atom name: bytes}) for TARGETS and
    gives their bytes."""
    def offer(owner, e):
        if e.target == owner.targets:
            return Xatom.ATOM, 32, [owner.targets] + [owner.atom(name) for name in formats]
        name = next((name for name in formats if owner.atom(name) == e.target), None)
        return None if name is None else (e.target, 8, formats[name])
    return offer


def test_a_picture_listed_after_ten_thousand_formats_pastes():
    with start_session() as s:
        opened_pattern(s)
        pixels = ps.pattern(37, 23, seed=12)
        png = png_bytes(pixels)

        # Atoms are the server's: named on a connection of the test's own.
        dpy = xdisplay.Display(s.display_name)
        listed = ([dpy.intern_atom("TARGETS")] +
                  [dpy.intern_atom("application/x-wobble-test-%05d" % i) for i in range(10000)] +
                  [dpy.intern_atom("image/png")])
        dpy.close()

        def owner(s):
            return Owner(s, lambda o, e: ((Xatom.ATOM, 32, listed) if e.target == o.targets
                                          else (e.target, 8, png) if e.target == listed[-1] else None))

        owner = assert_pasted(s, owner, pixels)
        assert owner.pings >= 2, owner.pings


def test_an_owner_that_refuses_the_first_requestor_and_keeps_the_others_waiting_holds_nothing_up():
    """The first requestor is refused; any other is kept waiting: without an
    answer, with the picture in slow pieces, or a byte a piece, each piece
    only once the window has answered."""
    for name, piece in (("mute", None), ("slow pieces", 4096), ("a byte a piece", 1)):
        with start_session() as s:
            picture = opened_pattern(s)
            png = png_bytes(ps.pattern(30, 20, seed=13))

            def owner(s):
                offer = (lambda o, e: None) if piece is None else offering({"image/png": png})
                return Owner(s, offer, piece=piece, refuse_first=True)

            owner = assert_nothing_pasted(s, owner, picture)
            assert owner.refused and owner.pings >= 1, (name, owner.requests)
            print("  %s: %d requests, %d pings answered" % (name, len(owner.requests), owner.pings), flush=True)


def test_a_picture_that_trickles_in_pastes_while_the_window_answers():
    for name, piece in (("slow pieces", 4096), ("a byte a piece", 1)):
        with start_session() as s:
            opened_pattern(s)
            pixels = ps.pattern(60, 45, seed=14) if piece > 1 else ps.smooth(12, 9)
            png = png_bytes(pixels)
            owner = assert_pasted(s, lambda s: Owner(s, offering({"image/png": png}), piece=piece), pixels)
            pieces = -(-len(png) // piece) + 1
            assert owner.pieces_sent == pieces and owner.pings > pieces, (name, owner.pieces_sent, owner.pings)


def test_cancel_ends_a_paste_that_never_ends():
    with start_session() as s:
        picture = opened_pattern(s)
        endless = bytes(range(256)) * 16

        o = Owner(s, offering({"image/png": endless}), piece=4096, endless=True)
        o.start()
        try:
            s.focus()
            s.xdotool("key", "--clearmodifiers", "ctrl+v")
            dialog = ps.wait_window(s, "Pasting", timeout=HANG_GUARD)
            s.focus(dialog)
            s.xdotool("key", "Escape")
            ps.wait_gone(s, dialog, timeout=HANG_GUARD)
            s.focus()
            box = end_of_paste(s, o.window.id)
        finally:
            o.finish()
        assert box is None, "a message for a cancelled paste"
        assert o.pieces_sent > 1, o.pieces_sent
        ps.assert_equal_pictures(working_picture(s), picture, "after the cancelled paste")


def test_a_damaged_png_sent_in_pieces_gives_what_decoding_its_bytes_gives():
    """A PNG whose pieces are decoded as they come gives what decoding the
    whole file gives (as the PNG reader's own tests hold it to: libpng's
    refusal of a damaged file is "Unsupported clipboard format", and like
    Qt it reads a file that lacks only its final CRC). The damage comes in
    the middle of the image data, while the decode is under way; an owner
    that stops sending there gives the message too, once the wait for the
    next piece is over."""
    pixels = ps.pattern(300, 200, seed=17)
    png = png_bytes(pixels)
    idats = [(start, end) for kind, start, end in png_chunks(png) if kind == b"IDAT"]
    assert len(idats) >= 3, "too few IDAT chunks to damage one in the middle"
    start, end = idats[len(idats) // 2]
    middle = (start + end) // 2
    bad_crc = bytearray(png)
    bad_crc[middle] ^= 0x20
    unsupported = ["Unsupported clipboard format."]  # as the window shows it, with a full stop
    cases = (("a damaged IDAT in the middle", bytes(bad_crc), {}, unsupported),
             ("cut short in the middle of an IDAT", png[:middle], {}, unsupported),
             ("an owner that stops sending there", png, {"stop_after": middle // 4096}, unsupported),
             ("without its final CRC", png[:-4], {}, None))
    with AccessibleSession() as s:
        s.start()
        picture = opened_pattern(s)
        for name, data, how, message in cases:
            def owner(s):
                return Owner(s, offering({"image/png": data}), piece=4096, **how)

            if message is None:
                assert_pasted(s, owner, pixels)
                continue
            o = owner(s)
            o.start()
            try:
                s.focus()
                s.xdotool("key", "--clearmodifiers", "ctrl+v")
                box = ps.wait_window(s, "Wobblegon", timeout=HANG_GUARD)
                assert message_text(s) == message, (name, message_text(s))
            finally:
                o.finish()
            assert o.pieces_sent > 2, (name, o.pieces_sent)
            ps.dismiss(s, box)
            ps.assert_equal_pictures(ps.copy_picture(s), picture, "after the paste " + name)


def test_a_lone_x_pixmap_gives_the_message():
    with start_session() as s:
        picture = opened_pattern(s)

        def owner(s):
            o = Owner(s, None)
            pixmap = o.window.create_pixmap(8, 8, o.dpy.screen().root_depth).id
            o.offer = lambda o, e: ((Xatom.ATOM, 32, [o.targets, Xatom.PIXMAP]) if e.target == o.targets
                                    else (Xatom.PIXMAP, 32, [pixmap]) if e.target == Xatom.PIXMAP else None)
            return o

        owner, box = paste_from(s, owner)
        assert box, "no message for a lone X pixmap"
        ps.dismiss(s, box)
        assert owner.pings >= 1
        ps.assert_equal_pictures(ps.copy_picture(s), picture, "after the refused paste")


def test_a_copy_read_as_bmp_in_pieces_is_the_bmp_of_its_pixels():
    with start_session() as s:
        # Rows of 6003 bytes and one of padding; 9 MB, sent in three pieces.
        pixels = np.random.default_rng(15).integers(0, 256, (1500, 2001, 3), dtype=np.uint8)
        ps.load(s, ps.save_bmp(pixels, os.path.join(s.tmp, "noise.bmp")))
        ps.take_clipboard(s)
        mine = s.clipboard_owner()
        s.focus()
        s.key("ctrl+c")
        wait_for(lambda: s.clipboard_owner() not in (X.NONE, mine), what="the program to own the clipboard")
        expected = io.BytesIO()
        # The program writes no densities.
        Image.fromarray(pixels, "RGB").save(expected, "BMP", dpi=(0, 0))
        bmp = s.read_clipboard("image/bmp")
        assert bmp == expected.getvalue(), "the BMP differs (%d bytes, %d expected)" % (
            len(bmp), len(expected.getvalue()))


def test_on_a_display_other_than_DISPLAY_names_a_paste_gives_the_message_and_a_copy_reads():
    """Qt given another display (-display) than $DISPLAY names: the
    clipboard's own connections would reach the wrong server, so none is
    used. A paste from another program gives the message instead of waiting
    on it on the window's thread; a copy is read through Qt's clipboard."""
    r, w = os.pipe()
    elsewhere = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                                 pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    try:
        with os.fdopen(r) as f:
            number = f.readline().strip()
        with Session() as s:
            s.start("-display", s.display_name, prefix=["env", "DISPLAY=:" + number])
            picture = opened_pattern(s)
            ps.offer_picture(s, ps.pattern(20, 20, seed=16), os.path.join(s.tmp, "offered.png"))
            ps.paste(s)
            ps.dismiss(s, ps.wait_window(s, "Wobblegon"))
            ps.assert_equal_pictures(ps.copy_picture(s), picture, "after the refused paste")
            assert s.read_clipboard("image/bmp") == ps.bmp24_bytes(picture), "the BMP read through Qt differs"
    finally:
        elsewhere.kill()
        elsewhere.wait()


if __name__ == "__main__":
    run_tests([test_a_picture_listed_after_ten_thousand_formats_pastes,
               test_an_owner_that_refuses_the_first_requestor_and_keeps_the_others_waiting_holds_nothing_up,
               test_a_picture_that_trickles_in_pastes_while_the_window_answers,
               test_cancel_ends_a_paste_that_never_ends,
               test_a_damaged_png_sent_in_pieces_gives_what_decoding_its_bytes_gives,
               test_a_lone_x_pixmap_gives_the_message,
               test_a_copy_read_as_bmp_in_pieces_is_the_bmp_of_its_pixels,
               test_on_a_display_other_than_DISPLAY_names_a_paste_gives_the_message_and_a_copy_reads])
