"""A button pressed on the strength slider of the real program and released
runs the warp pass again at the last bulge's centre, whichever button it is:
the right one too, whose press still opens the context menu."""
import os

import picture_steps as ps
from Xlib import X
from wobble_driver import run_tests, start_session, wait_for


def popups(s):
    """The override-redirect windows on the screen (menus)."""
    return {w.id for w in s.root.query_tree().children
            if w.get_attributes().override_redirect and w.get_attributes().map_state == X.IsViewable}


def test_releasing_any_button_on_the_slider_bulges_again():
    with start_session() as s:
        picture = ps.pattern(200, 150)
        ps.load(s, ps.save_bmp(picture, os.path.join(s.tmp, "pattern.bmp")))
        [(ox, oy)] = ps.locate(s, picture)
        ps.press(s, ox + 80, oy + 60)
        bulged = ps.lens(picture, 80, 60)
        x, y, _, _ = s.client_geometry()
        on_slider = (x + 150, y + 20)  # right of the thumb at 35, in the band at the top
        for button, name in ((2, "middle"), (3, "right")):
            s.focus()
            s.key("ctrl+u")  # back to the kept picture; the bulge's centre stays
            ps.assert_equal_pictures(ps.copy_picture(s), picture, "after Undo")
            before = popups(s)
            s.move_to(*on_slider)
            s.xdotool("click", button)
            s.barrier()
            if name == "right":
                wait_for(lambda: popups(s) - before, 10, "the context menu")
                s.xdotool("key", "Escape")
                wait_for(lambda: not popups(s) - before, 10, "the menu to close")
            ps.assert_equal_pictures(ps.copy_picture(s), bulged, "after a %s click on the slider" % name)


if __name__ == "__main__":
    run_tests([test_releasing_any_button_on_the_slider_bulges_again])
