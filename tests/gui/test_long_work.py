"""Closing the real program's window while it opens or saves a large picture:
the work stops, the program ends cleanly, and the file being saved is either
not there or wholly the new picture, never a part of it. Cancelling a paste
that waits on another program leaves the picture as it was."""
import glob
import os

import numpy as np
from PIL import Image
from Xlib import X
from Xlib.protocol import event as xevent

import picture_steps as ps
from wobble_driver import run_tests, start_session, wait_for


def noisy_photo(path, width=6000, height=4000):
    """A JPEG that takes a while to decode and to encode again."""
    rng = np.random.default_rng(5)
    Image.fromarray(rng.integers(0, 256, (height, width, 3), dtype=np.uint8)).save(path, quality=95)
    return path


def ask_to_close(s):
    """What a window manager sends when the user closes the window."""
    window = s.dpy.create_resource_object("window", s.wid)
    delete = s.dpy.intern_atom("WM_DELETE_WINDOW")
    window.send_event(xevent.ClientMessage(window=window, client_type=s.dpy.intern_atom("WM_PROTOCOLS"),
                                           data=(32, [delete, X.CurrentTime, 0, 0, 0])), event_mask=0)
    s.dpy.flush()


def close_while_the_file_is_handled(s, shortcut, title, path):
    """Confirms the path in the file dialog, closes the window once the dialog
    has gone (a close while it is up would go to a window that it blocks),
    and waits for the program to end cleanly."""
    ps.wait_gone(s, ps.type_file_name(s, shortcut, title, path))
    ask_to_close(s)
    wait_for(lambda: s.app.poll() is not None, 60.0, "the program to end")
    assert s.app.returncode == 0, "the program ended with %d" % s.app.returncode


def test_closing_while_a_picture_opens_ends_the_program_cleanly():
    with start_session() as s:
        close_while_the_file_is_handled(s, "ctrl+l", "Open", noisy_photo(os.path.join(s.tmp, "big.jpg")))


def test_closing_while_saving_leaves_no_file_or_the_whole_new_one():
    with start_session() as s:
        ps.load(s, noisy_photo(os.path.join(s.tmp, "big.jpg")))
        s.barrier()
        target = os.path.join(s.tmp, "new.bmp")
        close_while_the_file_is_handled(s, "ctrl+s", "Save As", target)
        if os.path.exists(target):
            with open(target, "rb") as f:
                head = f.read(2)
            assert head == b"BM" and os.path.getsize(target) == 54 + 6000 * 3 * 4000, "a part-written file"
        assert glob.glob(target + "?*") == [], "a temporary file was left behind"


def test_cancelling_a_paste_that_waits_on_a_silent_owner_keeps_the_picture():
    with start_session() as s:
        picture = ps.pattern(40, 30)
        ps.load(s, ps.save_bmp(picture, os.path.join(s.tmp, "pattern.bmp")))
        ps.take_clipboard(s)  # a window of the test's own that never answers
        ps.paste(s)
        dialog = ps.wait_window(s, "Pasting")
        s.focus(dialog)
        s.barrier(dialog)
        s.xdotool("key", "Escape")
        ps.wait_gone(s, dialog)
        # Had the paste gone on, its failure's message would now hold the copy back.
        ps.assert_equal_pictures(ps.copy_picture(s), picture, "after the cancelled paste")
        assert ps.message_box(s) is None, "a message for a cancelled paste"


if __name__ == "__main__":
    run_tests([test_closing_while_a_picture_opens_ends_the_program_cleanly,
               test_closing_while_saving_leaves_no_file_or_the_whole_new_one,
               test_cancelling_a_paste_that_waits_on_a_silent_owner_keeps_the_picture])
