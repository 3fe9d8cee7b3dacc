"""Files dropped on the real program's window from a file manager (the XDND
protocol, spoken by xdnd.py): anywhere on the window a .bmp or .jpg opens,
every other drag is refused (the file manager shows the no-drop cursor), a
name that is not UTF-8 opens too, a failed open is shown only after the file manager
was told the drop is finished, and the window is not raised."""
import os

import numpy as np

import picture_steps as ps
import xdnd
from wobble_driver import run_tests, start_session


def drop(s, paths, x, y, uris=None, leave=True):
    result = xdnd.drop_files(s.display_name, s.wid, paths, x, y, offered_uris=uris, leave=leave)
    s.barrier()
    return result


def test_a_bmp_or_jpg_dropped_anywhere_on_the_window_opens():
    with start_session() as s:
        x, y, w, h = s.client_geometry()
        first = ps.save_bmp(ps.pattern(40, 30, seed=1), os.path.join(s.tmp, "first.bmp"))
        second = ps.save_bmp(ps.pattern(25, 35, seed=2), os.path.join(s.tmp, "second.BMP"))
        jpeg = ps.cjpeg(ps.smooth(30, 20), quality=90)
        photo = os.path.join(s.tmp, "photo.JPG")
        with open(photo, "wb") as f:
            f.write(jpeg)

        places = [
            ("the empty picture area", (x + 200, y + 150), [first, second], ps.pattern(40, 30, seed=1)),
            ("the slider's band", (x + 300, y + 20), [second], ps.pattern(25, 35, seed=2)),
            ("the picture", (x + 10, y + 55), [photo], ps.djpeg(jpeg)),
            ("the Keep button", (x + 40, y + h - 15), [first], ps.pattern(40, 30, seed=1)),
            ("the thumbnail strip", (x + w - 20, y + 100), [second], ps.pattern(25, 35, seed=2)),
        ]
        for where, (px, py), paths, expected in places:
            result = drop(s, paths, px, py)
            assert result.accepted and result.finished, where
            assert ps.message_box(s) is None, where
            ps.assert_equal_pictures(ps.copy_picture(s), expected, "dropped on " + where)


def test_other_drops_change_nothing():
    with start_session() as s:
        x, y, _, _ = s.client_geometry()
        shown = ps.pattern(40, 30)
        ps.offer_picture(s, shown, os.path.join(s.tmp, "shown.png"))
        ps.paste(s)
        before = ps.screen(s)

        with open(os.path.join(s.tmp, "photo.jpeg"), "wb") as f:
            f.write(ps.cjpeg(ps.smooth(30, 20), quality=90))
        folder = os.path.join(s.tmp, "folder.bmp")
        os.mkdir(folder)
        bmp = ps.save_bmp(ps.pattern(20, 20, seed=3), os.path.join(s.tmp, "p.bmp"))
        # The drag is refused (the no-drop cursor), so the drop never happens.
        cases = [
            ([os.path.join(s.tmp, "photo.jpeg")], None),
            ([os.path.join(s.tmp, "shown.png")], None),
            ([folder], None),
            ([os.path.join(s.tmp, "shown.png"), bmp], None),
            ([], ["file://otherhost" + bmp]),
            ([], ["https://example.org" + bmp]),
        ]
        for paths, uris in cases:
            what = uris or paths
            result = drop(s, paths, x + 100, y + 100, uris)
            assert not result.accepted, "the drag of %s was accepted" % what
            assert ps.message_box(s) is None, what
            assert np.array_equal(ps.screen(s), before), "a drop of %s changed the screen" % what


def test_drags_refused_and_accepted_in_turn_each_get_their_own_answer():
    # A refused drag ends with its leave, or with its source gone before the
    # leave came (the target then sees the next drag start without it): either
    # way the next drag has its own list read, and opens.
    with start_session() as s:
        x, y, _, _ = s.client_geometry()
        with open(os.path.join(s.tmp, "photo.jpeg"), "wb") as f:
            f.write(ps.cjpeg(ps.smooth(30, 20), quality=90))
        png = ps.save_bmp(ps.pattern(20, 20), os.path.join(s.tmp, "shown.png"))
        folder = os.path.join(s.tmp, "folder.bmp")
        os.mkdir(folder)
        refused = [([png], None), ([folder], None), ([], ["https://example.org/a.bmp"]),
                   ([os.path.join(s.tmp, "photo.jpeg")], None)]
        jpeg = ps.cjpeg(ps.smooth(24, 18), quality=85)
        photo = os.path.join(s.tmp, "photo.jpg")
        with open(photo, "wb") as f:
            f.write(jpeg)
        for turn in range(8):
            paths, uris = refused[turn % len(refused)]
            leave = turn % 2 == 1
            what = "turn %d, after %s %s its leave" % (turn, uris or paths, "with" if leave else "without")
            result = drop(s, paths, x + 100, y + 100, uris, leave=leave)
            assert not result.accepted, what + ": the refused drag was accepted"
            if turn % 4 == 3:
                path, expected = photo, ps.djpeg(jpeg)
            else:
                expected = ps.pattern(10 + turn, 12, seed=turn)
                path = ps.save_bmp(expected, os.path.join(s.tmp, "turn%d.bmp" % turn))
            result = drop(s, [path], x + 150, y + 120)
            assert result.accepted and result.asked_for_data and result.finished, what
            assert ps.message_box(s) is None, what
            ps.assert_equal_pictures(ps.copy_picture(s), expected, what)


def test_a_file_whose_name_is_not_utf8_opens():
    with start_session() as s:
        x, y, _, _ = s.client_geometry()
        pixels = ps.pattern(30, 20, seed=4)
        name = os.path.join(os.fsencode(s.tmp), b"\xe9t\xe9 caf\xe9.bmp")  # Latin-1 bytes
        with open(name, "wb") as f:
            f.write(ps.bmp24_bytes(pixels))
        result = drop(s, [name], x + 100, y + 100)
        assert result.accepted and result.finished
        assert ps.message_box(s) is None, "the file did not open"
        ps.assert_equal_pictures(ps.copy_picture(s), pixels, "the dropped picture")


def test_a_failed_open_is_shown_after_the_drop_has_finished():
    with start_session() as s:
        x, y, _, _ = s.client_geometry()
        result = drop(s, [os.path.join(s.tmp, "gone.bmp")], x + 100, y + 100)
        # The file manager was released before the message box came up.
        assert result.accepted and result.finished
        ps.dismiss(s, ps.wait_window(s, "Wobblegon"))


def test_a_drop_does_not_raise_the_window():
    with start_session() as s:
        x, y, w, h = s.client_geometry()
        # Another program's window over the left half of ours.
        cover = s.root.create_window(x, y, w // 2, h, 0, s.dpy.screen().root_depth,
                                     background_pixel=s.dpy.screen().black_pixel, override_redirect=True)
        cover.map()
        s.dpy.sync()
        s.barrier()

        def stacking():
            return [c.id for c in s.root.query_tree().children]

        order = stacking()
        assert order.index(cover.id) > order.index(s.wid), "the cover is not above the program"
        picture = ps.save_bmp(ps.pattern(20, 20), os.path.join(s.tmp, "p.bmp"))
        result = drop(s, [picture], x + w - 80, y + 100)
        assert result.accepted and result.finished
        ps.assert_equal_pictures(ps.copy_picture(s), ps.pattern(20, 20), "the dropped picture")
        order = stacking()
        assert order.index(cover.id) > order.index(s.wid), "the drop raised the program's window"


if __name__ == "__main__":
    run_tests([test_a_bmp_or_jpg_dropped_anywhere_on_the_window_opens,
               test_other_drops_change_nothing,
               test_drags_refused_and_accepted_in_turn_each_get_their_own_answer,
               test_a_file_whose_name_is_not_utf8_opens,
               test_a_failed_open_is_shown_after_the_drop_has_finished,
               test_a_drop_does_not_raise_the_window])
