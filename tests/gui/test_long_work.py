"""Closing the real program's window while it opens, saves or pastes a large
picture, before or while the progress dialog shows: the work stops, the
program ends cleanly, and the file being saved is either not there or wholly
the new picture, never a part of it. Cancelling a paste that waits on another
program leaves the picture as it was, and a band whose button is released
during a paste ends. The work is held under way by the test itself (a file
whose reads wait, a FIFO nobody reads yet, a clipboard owner that sends
slowly), so none of this depends on the machine's speed."""
import glob
import io
import os
import select

import numpy as np
from PIL import Image
from Xlib import X
from Xlib.protocol import event as xevent

import picture_steps as ps
from held_files import fuse_unavailable, held_file
from slow_clipboard import SlowOwner
from wobble_driver import DriverError, run_tests, start_session, wait_for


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
    wait_for_a_clean_end(s)


def wait_for_a_clean_end(s):
    wait_for(lambda: s.app.poll() is not None, 60.0, "the program to end")
    assert s.app.returncode == 0, "the program ended with %d" % s.app.returncode


def close_while_the_dialog_shows(s, title, held=True):
    """Closes the window once the progress dialog titled `title` shows. When
    the test holds the work, it makes sure the program has heard the close
    before letting the work go; otherwise the program may end at once."""
    ps.wait_window(s, title, timeout=60)
    ask_to_close(s)
    if held:
        s.barrier()


def test_closing_while_a_picture_opens_ends_the_program_cleanly():
    unavailable = fuse_unavailable()
    if unavailable:
        print("skip: " + unavailable)
        return
    with start_session() as s:
        data = ps.bmp24_bytes(ps.pattern(2000, 1500))
        with held_file(os.path.join(s.tmp, "held"), "big.bmp", data) as held:
            ps.wait_gone(s, ps.type_file_name(s, "ctrl+l", "Open", os.path.join(s.tmp, "held", "big.bmp")))
            wait_for(held.reached.is_set, 30, "the open to wait for the file")
            close_while_the_dialog_shows(s, "Opening")
            held.let_go()
            wait_for_a_clean_end(s)
            assert held.served < len(data), "the open went on to the end"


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


def test_closing_while_the_saving_dialog_shows_stops_the_save_and_ends_the_program():
    with start_session() as s:
        ps.load(s, ps.save_bmp(ps.pattern(1000, 1000), os.path.join(s.tmp, "big.bmp")))
        # A FIFO is written straight through: the save waits once its pipe is full.
        target = os.path.join(s.tmp, "held.bmp")
        os.mkfifo(target)
        reader = os.open(target, os.O_RDONLY | os.O_NONBLOCK)
        try:
            dialog = ps.type_file_name(s, "ctrl+s", "Save As", target)
            ps.answer_question(s, ps.wait_question(s, dialog, "Save As"), "alt+y")
            close_while_the_dialog_shows(s, "Saving")
            written = 0
            while True:  # until the program closes the FIFO
                if not select.select([reader], [], [], 60)[0]:
                    raise DriverError("the save neither went on nor stopped")
                try:
                    piece = os.read(reader, 1 << 16)
                except BlockingIOError:
                    continue
                if not piece:
                    break
                written += len(piece)
        finally:
            os.close(reader)
        wait_for_a_clean_end(s)
        assert written < 54 + 1000 * 3 * 1000, "the save went on to the end"


def png_bytes(pixels):
    out = io.BytesIO()
    Image.fromarray(pixels, "RGB").save(out, "PNG")
    return out.getvalue()


def test_closing_while_pasting_ends_the_program_cleanly():
    with start_session() as s:
        ps.load(s, ps.save_bmp(ps.pattern(40, 30), os.path.join(s.tmp, "small.bmp")))
        owner = SlowOwner(s, png_bytes(ps.pattern(1000, 1000, seed=2)))
        try:
            ps.paste(s, wait=False)
            close_while_the_dialog_shows(s, "Pasting", held=False)
            wait_for_a_clean_end(s)
        finally:
            owner.stop()


def test_a_band_released_during_a_slow_paste_ends():
    with start_session() as s:
        picture = ps.pattern(160, 120)
        ps.load(s, ps.save_bmp(picture, os.path.join(s.tmp, "pattern.bmp")))
        [(ox, oy)] = ps.locate(s, picture)
        pasted = ps.pattern(160, 120, seed=2)
        owner = SlowOwner(s, png_bytes(pasted), piece=1024)
        try:
            s.move_to(ox + 10, oy + 10)
            s.xdotool("keydown", "ctrl")
            s.xdotool("mousedown", 1)
            s.barrier()
            s.move_to(ox + 60, oy + 50)
            s.barrier()
            s.xdotool("key", "v")  # Ctrl is down: Ctrl+V
            wait_for(owner.asked.is_set, 30, "the paste to ask for the picture")
            s.xdotool("keyup", "ctrl")
            s.xdotool("mouseup", 1)
            s.barrier()
            # Released before the dialog shows; the paste goes on past it.
            ps.wait_window(s, "Pasting", timeout=60)
            owner.hurry()
            # The released band's outline is erased on the new picture, as if
            # released after the paste: a corner away from it shows the paste.
            corner = pasted[70:, 80:]
            wait_for(lambda: ps.locate(s, corner) == [(ox + 80, oy + 70)], 60, "the pasted picture")
        finally:
            owner.stop()
        s.barrier()
        before = ps.screen(s)
        for x, y in ((ox + 100, oy + 90), (ox + 20, oy + 100), (ox + 140, oy + 15)):
            s.move_to(x, y)
            s.barrier()
        ps.assert_equal_pictures(ps.screen(s), before, "after moves with no button held")


def test_cancelling_a_paste_that_waits_on_a_silent_owner_keeps_the_picture():
    with start_session() as s:
        picture = ps.pattern(40, 30)
        ps.load(s, ps.save_bmp(picture, os.path.join(s.tmp, "pattern.bmp")))
        ps.take_clipboard(s)  # a window of the test's own that never answers
        ps.paste(s, wait=False)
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
               test_closing_while_the_saving_dialog_shows_stops_the_save_and_ends_the_program,
               test_closing_while_pasting_ends_the_program_cleanly,
               test_a_band_released_during_a_slow_paste_ends,
               test_cancelling_a_paste_that_waits_on_a_silent_owner_keeps_the_picture])
