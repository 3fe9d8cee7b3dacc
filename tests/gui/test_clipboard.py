"""Copy and paste in the real program against the X clipboard, with xclip as
the other program: what is copied reads back pixel for pixel, and pictures
offered by xclip paste in."""
import io
import os
import time

import numpy as np
from PIL import Image
from Xlib import X, display as xdisplay

import picture_steps as ps
from wobble_driver import DriverError, run_tests, start_session


class PieceByPieceReader:
    """Another program reading the clipboard as image/png on a connection of
    its own, taking the pieces of an incremental transfer when told to."""

    def __init__(self, s):
        self.dpy = xdisplay.Display(s.display_name)
        self.window = self.dpy.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                                           event_mask=X.PropertyChangeMask)
        self.property = self.dpy.intern_atom("WOBBLE_TEST_READ")
        self.window.convert_selection(self.dpy.intern_atom("CLIPBOARD"), self.dpy.intern_atom("image/png"),
                                      self.property, X.CurrentTime)
        self.dpy.flush()
        answer = self._next_event(lambda e: e.type == X.SelectionNotify)
        assert answer.property == self.property, "the request was refused"
        announced = self.window.get_full_property(self.property, X.AnyPropertyType)
        assert announced.property_type == self.dpy.intern_atom("INCR"), "not sent in pieces"
        self.size = announced.value[0]

    def take_piece(self):
        """Deletes the property (asking for the next piece) and returns that piece."""
        self.window.delete_property(self.property)
        self.dpy.flush()
        self._next_event(lambda e: e.type == X.PropertyNotify and e.atom == self.property
                         and e.state == X.PropertyNewValue)
        return bytes(self.window.get_full_property(self.property, X.AnyPropertyType).value)

    def go_away(self):
        self.window.destroy()
        self.dpy.close()

    def _next_event(self, wanted, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            while self.dpy.pending_events():
                e = self.dpy.next_event()
                if wanted(e):
                    return e
            time.sleep(0.005)
        raise DriverError("the program did not answer the reader")


def test_a_pasted_picture_shows_and_copies_back_pixel_for_pixel():
    with start_session() as s:
        pixels = ps.pattern(53, 41)
        ps.offer_picture(s, pixels, os.path.join(s.tmp, "offered.png"))
        ps.paste(s)
        x, y, _, _ = s.client_geometry()
        assert ps.locate(s, pixels) == [(x + 3, y + 46)], ps.locate(s, pixels)
        ps.assert_equal_pictures(ps.copy_picture(s), pixels, "copied back")
        # Other programs may ask for a BMP as well.
        bmp = s.read_clipboard("image/bmp")
        assert bmp[:2] == b"BM", bmp[:16]


def test_a_large_copy_reads_whole_beside_a_reader_that_stops_or_goes_away():
    """A copied PNG larger than one transfer piece reaches other programs
    whole; a reader that stops taking pieces, or goes away halfway, holds up
    neither the window nor the next reader."""
    with start_session() as s:
        # Noise does not compress: about 9 MB of PNG, several pieces.
        pixels = np.random.default_rng(5).integers(0, 256, (1500, 2001, 3), dtype=np.uint8)
        ps.load(s, ps.save_bmp(pixels, os.path.join(s.tmp, "noise.bmp")))
        ps.assert_equal_pictures(ps.copy_picture(s), pixels, "read by one reader")

        stalled = PieceByPieceReader(s)
        first = stalled.take_piece()
        assert 0 < len(first) < stalled.size, (len(first), stalled.size)
        png = s.read_clipboard("image/png")
        assert png[:len(first)] == first
        ps.assert_equal_pictures(np.array(Image.open(io.BytesIO(png)).convert("RGB")), pixels,
                                 "read beside a stalled reader")
        s.barrier()

        stalled.go_away()
        ps.assert_equal_pictures(np.array(Image.open(io.BytesIO(s.read_clipboard())).convert("RGB")), pixels,
                                 "read after a reader went away")
        assert s.app.poll() is None, "the program ended"


def test_a_large_offered_picture_pastes_whole():
    with start_session() as s:
        # Noise does not compress: about 22 MB of PNG, sent in pieces.
        pixels = np.random.default_rng(9).integers(0, 256, (2400, 3001, 3), dtype=np.uint8)
        ps.offer_picture(s, pixels, os.path.join(s.tmp, "noise.png"))
        ps.paste(s)
        ps.assert_equal_pictures(ps.copy_picture(s), pixels, "pasted in pieces")


def test_a_bmp_offered_by_another_program_pastes():
    with start_session() as s:
        pixels = ps.pattern(33, 19, seed=7)
        path = ps.save_bmp(pixels, os.path.join(s.tmp, "offered.bmp"))
        s.offer_clipboard(path, "image/bmp")
        ps.paste(s)
        ps.assert_equal_pictures(ps.copy_picture(s), pixels, "pasted BMP")


def test_transparent_parts_paste_as_white():
    with start_session() as s:
        rgba = np.zeros((10, 16, 4), dtype=np.uint8)
        rgba[:, :8] = (200, 30, 60, 255)  # left half opaque, right half clear
        ps.offer_picture(s, rgba, os.path.join(s.tmp, "clear.png"), mode="RGBA")
        ps.paste(s)
        expected = np.full((10, 16, 3), 255, dtype=np.uint8)
        expected[:, :8] = (200, 30, 60)
        ps.assert_equal_pictures(ps.copy_picture(s), expected, "pasted with transparency")


def test_paste_without_a_picture_does_nothing():
    with start_session() as s:
        pixels = ps.pattern(20, 20)
        ps.offer_picture(s, pixels, os.path.join(s.tmp, "first.png"))
        ps.paste(s)
        before = ps.screen(s)
        text = os.path.join(s.tmp, "words.txt")
        with open(text, "w") as f:
            f.write("only words")
        s.offer_clipboard(text, "UTF8_STRING")
        ps.paste(s)
        assert ps.message_box(s) is None
        assert np.array_equal(ps.screen(s), before), "the screen changed"


def test_an_unreadable_offered_picture_is_reported():
    with start_session() as s:
        pixels = ps.pattern(20, 20)
        ps.offer_picture(s, pixels, os.path.join(s.tmp, "first.png"))
        ps.paste(s)
        broken = os.path.join(s.tmp, "broken.png")
        with open(broken, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n but not really")
        s.offer_clipboard(broken, "image/png")
        ps.paste(s)
        ps.dismiss(s, ps.wait_window(s, "Wobblegon"))
        ps.assert_equal_pictures(ps.copy_picture(s), pixels, "after the failed paste")


if __name__ == "__main__":
    run_tests([test_a_pasted_picture_shows_and_copies_back_pixel_for_pixel,
               test_a_large_copy_reads_whole_beside_a_reader_that_stops_or_goes_away,
               test_a_large_offered_picture_pastes_whole,
               test_a_bmp_offered_by_another_program_pastes,
               test_transparent_parts_paste_as_white,
               test_paste_without_a_picture_does_nothing,
               test_an_unreadable_offered_picture_is_reported])
