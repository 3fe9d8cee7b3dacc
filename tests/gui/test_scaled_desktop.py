"""The real program on a desktop scaled to 200 % and 150 % (the X resource
Xft.dpi, as desktop sessions set it): the window and its controls grow with
the scale, while the picture stays pixel for pixel on the screen and every
gesture acts on the picture pixel under the pointer. Results are read back
through the clipboard and compared with references worked out here."""
import math
import os

import picture_steps as ps
from wobble_driver import run_tests, start_session

# Xft.dpi and the scale it stands for.
SCALES = [(192, 2.0), (144, 1.5)]


def picture_origin(s, scale):
    """Where the picture's pixel (0, 0) belongs on the screen: the first whole
    screen pixel of the view, which lies 3 × 46 logical pixels into the window."""
    x, y, _, _ = s.client_geometry()
    return x + math.ceil(3 * scale), y + math.ceil(46 * scale)


def check_gestures_at(dpi, scale):
    with start_session(dpi=dpi) as s:
        _, _, w, h = s.client_geometry()
        assert (w, h) == (round(420 * scale + 0.01), round(337 * scale + 0.01)), (w, h)

        # Odd sizes, so no picture pixel lines up with a logical pixel by chance.
        pixels = ps.pattern(61, 47)
        ps.offer_picture(s, pixels, os.path.join(s.tmp, "offered.png"))
        ps.paste(s)
        ox, oy = picture_origin(s, scale)
        assert ps.locate(s, pixels) == [(ox, oy)], (ps.locate(s, pixels), (ox, oy))

        # Presses and moves at odd screen pixels, which lie inside a logical pixel.
        ps.press(s, ox + 31, oy + 23)
        ps.assert_equal_pictures(ps.copy_picture(s), ps.lens(pixels, 31, 23), "after a press at (31, 23)")
        s.xdotool("keydown", "alt")
        s.move_to(ox + 45, oy + 33)
        s.barrier()
        s.xdotool("keyup", "alt")
        bulged = ps.lens(pixels, 45, 33)
        ps.assert_equal_pictures(ps.copy_picture(s), bulged, "after an Alt-move to (45, 33)")

        ps.drag(s, ox + 41, oy + 35, ox + 13, oy + 7, "ctrl")
        cropped = bulged[7:35, 13:41]
        ps.assert_equal_pictures(ps.copy_picture(s), cropped, "after a Ctrl-drag from (41, 35) to (13, 7)")
        assert ps.locate(s, cropped) == [(ox, oy)]

        # The thumbnail, 80 × 80 logical pixels, is drawn in screen pixels: on
        # the whole ones it covers, one fewer where its edge falls inside one.
        s.key("ctrl+k")
        side = 80 * scale
        shown = ps.screen(s)
        sizes = {(tw, th) for tw in (math.floor(side) - 1, math.floor(side)) for th in (math.floor(side) - 1, math.floor(side))}
        found = {size: ps.find(shown, ps.nearest_stretch(cropped, *size)) for size in sizes}
        assert sum(len(at) for at in found.values()) == 1, found


def check_keys_at(dpi, scale):
    """By keyboard the lens point counts picture pixels, which are screen pixels."""
    with start_session(dpi=dpi) as s:
        pixels = ps.pattern(61, 47)
        ps.offer_picture(s, pixels, os.path.join(s.tmp, "offered.png"))
        ps.paste(s)
        s.key("Tab")  # from the slider to the picture, where the point starts at (30, 23)
        s.key("Right", "shift+Down", "space")
        ps.assert_equal_pictures(ps.copy_picture(s), ps.lens(pixels, 31, 33), "after Space at (31, 33)")
        s.key("alt+Left")
        ps.assert_equal_pictures(ps.copy_picture(s), ps.lens(pixels, 30, 33), "after Alt+Left to (30, 33)")


def check_stretch_and_resize_at(dpi, scale):
    with start_session(dpi=dpi) as s:
        pixels = ps.pattern(100, 70)
        ps.offer_picture(s, pixels, os.path.join(s.tmp, "offered.png"))
        ps.paste(s)
        ox, oy = picture_origin(s, scale)
        s.key("ctrl+t")
        shown = ps.screen(s)
        s.key("ctrl+e")
        resized = ps.copy_picture(s)
        h, w = resized.shape[:2]
        # The view fills the picture area (360 × 257 logical pixels inside its
        # border at the start size): its whole screen pixels.
        x, y, _, _ = s.client_geometry()
        expected = (math.floor((3 + 360) * scale) - math.ceil(3 * scale),
                    math.floor((46 + 257) * scale) - math.ceil(46 * scale))
        assert (w, h) == expected, ((w, h), expected)
        ps.assert_equal_pictures(resized, ps.nearest_stretch(pixels, w, h), "after Resize")
        ps.assert_equal_pictures(shown[oy:oy + h, ox:ox + w], resized, "the stretched view")
        assert ps.locate(s, resized[:50, :50]) == [(ox, oy)]


def for_each_scale(check):
    def test():
        for dpi, scale in SCALES:
            try:
                check(dpi, scale)
            except AssertionError as e:
                raise AssertionError("at scale %g: %s" % (scale, e)) from e
    test.__name__ = check.__name__.replace("check_", "test_").replace("_at", "_at_each_scale")
    return test


if __name__ == "__main__":
    run_tests([for_each_scale(check_gestures_at), for_each_scale(check_keys_at),
               for_each_scale(check_stretch_and_resize_at)])
