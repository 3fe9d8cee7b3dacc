"""The road of an edit in the real program, by pointer and keyboard: a press
bulges, a Ctrl-drag crops, Keep adds a thumbnail that brings its state back
when clicked, Stretch scales the view and Resize makes that the picture. Each
result is read back through the clipboard and compared with a reference
worked out here (the lens in 80-bit arithmetic, the block, the
nearest-neighbour sampling)."""
import os

import numpy as np

import picture_steps as ps
from wobble_driver import run_tests, start_session


def start_with(width, height, seed=1):
    """The program with a pattern picture opened through the dialog; returns
    the session, the picture and the screen position of its pixel (0, 0)."""
    s = start_session()
    pixels = ps.pattern(width, height, seed)
    try:
        ps.load(s, ps.save_bmp(pixels, os.path.join(s.tmp, "pattern.bmp")))
    except BaseException:
        s.close()
        raise
    x, y, _, _ = s.client_geometry()
    return s, pixels, (x + 3, y + 46)


def test_a_press_bulges_and_a_ctrl_drag_crops():
    s, pixels, (ox, oy) = start_with(200, 150)
    with s:
        ps.press(s, ox + 80, oy + 60)
        bulged = ps.lens(pixels, 80, 60)
        ps.assert_equal_pictures(ps.copy_picture(s), bulged, "after a press at (80, 60)")

        # Dragged up and to the left: the same block as the other way round.
        ps.drag(s, ox + 120, oy + 100, ox + 30, oy + 20, "ctrl")
        cropped = bulged[20:100, 30:120]
        ps.assert_equal_pictures(ps.copy_picture(s), cropped, "after the crop")
        assert ps.locate(s, cropped) == [(ox, oy)]

        # Without Ctrl at the release the band is dropped and nothing changes.
        s.move_to(ox + 10, oy + 10)
        s.xdotool("keydown", "ctrl")
        s.xdotool("mousedown", 1)
        s.barrier()
        s.move_to(ox + 40, oy + 30)
        s.barrier()
        s.xdotool("keyup", "ctrl")
        s.xdotool("mouseup", 1)
        s.barrier()
        ps.assert_equal_pictures(ps.copy_picture(s), cropped, "after a band released without Ctrl")


def test_keep_adds_a_thumbnail_that_brings_its_state_back():
    # 80 pixels high, so thumbnails show the picture pixel for pixel.
    s, pixels, (ox, oy) = start_with(60, 80)
    with s:
        ps.press(s, ox + 30, oy + 40)
        kept = ps.lens(pixels, 30, 40)
        s.key("ctrl+k")
        ps.press(s, ox + 10, oy + 10)
        ps.assert_equal_pictures(ps.copy_picture(s), ps.lens(kept, 10, 10), "bulge of the kept state")

        # The strip shows the opened picture and the kept one, each once.
        first, second = ps.locate(s, pixels), ps.locate(s, kept)
        assert len(first) == 1 and len(second) == 1, (first, second)
        assert second[0][1] - first[0][1] == 85, (first, second)

        ps.press(s, first[0][0] + 30, first[0][1] + 40)
        ps.assert_equal_pictures(ps.copy_picture(s), pixels, "after clicking the first thumbnail")
        s.key("ctrl+u")  # Undo: the kept picture is the restored one
        ps.assert_equal_pictures(ps.copy_picture(s), pixels, "after Undo")
        ps.press(s, second[0][0] + 30, second[0][1] + 40)
        ps.assert_equal_pictures(ps.copy_picture(s), kept, "after clicking the second thumbnail")


def test_stretch_scales_the_view_and_resize_makes_it_the_picture():
    s, pixels, (ox, oy) = start_with(100, 70)
    with s:
        s.key("ctrl+t")
        shown = ps.screen(s)
        s.key("ctrl+e")
        resized = ps.copy_picture(s)
        h, w = resized.shape[:2]
        assert (w, h) != (100, 70) and w > 100 and h > 70, (w, h)
        ps.assert_equal_pictures(resized, ps.nearest_stretch(pixels, w, h), "after Resize")
        # The stretched view showed exactly what Resize made.
        ps.assert_equal_pictures(shown[oy:oy + h, ox:ox + w], resized, "the stretched view")
        # Back to pixel for pixel: Ctrl+E does nothing now.
        s.key("ctrl+e")
        ps.assert_equal_pictures(ps.copy_picture(s), resized, "after a second Ctrl+E")
        assert ps.locate(s, resized[:50, :50]) == [(ox, oy)]


def test_paste_while_stretched_fills_the_view_with_white():
    s, pixels, (ox, oy) = start_with(100, 70)
    with s:
        s.key("ctrl+t")
        small = ps.pattern(40, 30, seed=5)
        ps.offer_picture(s, small, os.path.join(s.tmp, "small.png"))
        ps.paste(s)
        working = ps.copy_picture(s)
        h, w = working.shape[:2]
        assert w > 100 and h > 70, (w, h)
        expected = np.full((h, w, 3), 255, dtype=np.uint8)
        expected[:30, :40] = small
        ps.assert_equal_pictures(working, expected, "pasted into the stretched view")


if __name__ == "__main__":
    run_tests([test_a_press_bulges_and_a_ctrl_drag_crops,
               test_keep_adds_a_thumbnail_that_brings_its_state_back,
               test_stretch_scales_the_view_and_resize_makes_it_the_picture,
               test_paste_while_stretched_fills_the_view_with_white])
