"""Copy and paste in the real program against the X clipboard, with xclip as
the other program: what is copied reads back pixel for pixel, and pictures
offered by xclip paste in."""
import os

import numpy as np

import picture_steps as ps
from wobble_driver import run_tests, start_session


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
               test_a_bmp_offered_by_another_program_pastes,
               test_transparent_parts_paste_as_white,
               test_paste_without_a_picture_does_nothing,
               test_an_unreadable_offered_picture_is_reported])
