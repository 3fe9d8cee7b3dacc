"""The user's work survives what goes wrong around the real program: a FIFO
named like a picture does not hang the window, a file that fails to open
keeps the kept states, and under a memory limit a huge picture gives a
message instead of getting the program killed."""
import os

import numpy as np

import picture_steps as ps
import xdnd
from memory_groups import in_memory_group
from wobble_driver import DriverError, run_tests, start_session


def drop(s, path):
    x, y, _, _ = s.client_geometry()
    result = xdnd.drop_files(s.display_name, s.wid, [path], x + 100, y + 100)
    s.barrier()
    return result


def expect_message(s, what):
    """Waits for the program's message box and dismisses it; fails when the
    program ended or no box came."""
    try:
        box = ps.wait_window(s, "Wobblegon", timeout=10)
    except DriverError:
        if s.app.poll() is not None:
            raise DriverError("the program ended with %s after %s" % (s.app.returncode, what))
        raise DriverError("no message after " + what)
    ps.dismiss(s, box)


def keep_twice(s):
    """Two bulges, each kept: the strip then holds three thumbnails."""
    x, y, _, _ = s.client_geometry()
    for cx, cy in ((x + 30, y + 70), (x + 60, y + 80)):
        ps.press(s, cx, cy)
        s.key("ctrl+k")


def test_a_fifo_named_like_a_picture_does_not_hang_the_window():
    with start_session() as s:
        shown = ps.pattern(40, 30)
        ps.load(s, ps.save_bmp(shown, os.path.join(s.tmp, "shown.bmp")))
        fifo = os.path.join(s.tmp, "x.bmp")
        os.mkfifo(fifo)
        try:
            for how in ("the open dialog", "a drop"):
                if how == "a drop":
                    assert drop(s, fifo).finished
                else:
                    ps.load(s, fifo)
                expect_message(s, "opening a FIFO through " + how)
                ps.assert_equal_pictures(ps.copy_picture(s), shown, "after opening a FIFO through " + how)
        finally:
            # A program stuck in open() is released by a writer.
            try:
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass


def test_a_file_that_fails_to_open_keeps_the_kept_states():
    with start_session() as s:
        ps.load(s, ps.save_bmp(ps.pattern(80, 60), os.path.join(s.tmp, "shown.bmp")))
        keep_twice(s)
        before = ps.screen(s)
        corrupt = os.path.join(s.tmp, "corrupt.bmp")
        with open(corrupt, "wb") as f:
            f.write(b"BM" + bytes(40))
        for how, name in (("the open dialog", "missing.bmp"), ("a drop", "corrupt.bmp")):
            path = os.path.join(s.tmp, name)
            if how == "a drop":
                assert drop(s, path).finished
            else:
                ps.load(s, path)
            expect_message(s, "opening %s through %s" % (name, how))
            assert np.array_equal(ps.screen(s), before), "opening %s through %s changed the window" % (name, how)


# -- a memory limit ----------------------------------------------------------

def huge_claim(path, width=30000, height=30000):
    """A 62-byte BMP whose headers claim a 24-bit picture of width × height."""
    header = (b"BM" + (62).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little") +
              (40).to_bytes(4, "little") + width.to_bytes(4, "little") + height.to_bytes(4, "little") +
              (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(24))
    with open(path, "wb") as f:
        f.write(header + bytes(8))
    return path


def big_photo(width, height):
    """A picture of gradients, cheap to make at any size."""
    x = np.arange(width, dtype=np.uint32)[None, :]
    y = np.arange(height, dtype=np.uint32)[:, None]
    pixels = np.empty((height, width, 3), dtype=np.uint8)
    pixels[..., 0] = x % 256
    pixels[..., 1] = y % 256
    pixels[..., 2] = (x + y) % 256
    return pixels


def with_memory_limit(test):
    """in_memory_group for a test that needs only the session."""
    run = in_memory_group(lambda s, group: test(s))
    run.__name__ = test.__name__
    return run


@with_memory_limit
def test_a_tiny_file_claiming_a_huge_picture_gives_a_message_under_a_memory_limit(s):
    shown = ps.pattern(80, 60)
    ps.load(s, ps.save_bmp(shown, os.path.join(s.tmp, "shown.bmp")))
    keep_twice(s)
    before = ps.screen(s)
    ps.load(s, huge_claim(os.path.join(s.tmp, "huge.bmp")))
    expect_message(s, "opening a file claiming 30000 × 30000 pixels")
    assert np.array_equal(ps.screen(s), before), "the window changed"


@with_memory_limit
def test_rounds_of_press_and_keep_on_a_big_photo_never_get_the_program_killed(s):
    ps.load(s, ps.save_bmp(big_photo(6000, 4000), os.path.join(s.tmp, "photo.bmp")))
    x, y, _, _ = s.client_geometry()
    messages = 0
    for round in range(25):
        ps.press(s, x + 40 + round, y + 80)
        s.key("ctrl+k")
        if s.app.poll() is not None:
            raise DriverError("the program ended with %s in round %d" % (s.app.returncode, round + 1))
        box = ps.message_box(s)
        if box:
            messages += 1
            ps.dismiss(s, box)
    assert s.app.poll() is None, "the program ended with %s" % s.app.returncode
    print("%d of 25 rounds ended in a message" % messages)


if __name__ == "__main__":
    run_tests([test_a_fifo_named_like_a_picture_does_not_hang_the_window,
               test_a_file_that_fails_to_open_keeps_the_kept_states,
               test_a_tiny_file_claiming_a_huge_picture_gives_a_message_under_a_memory_limit,
               test_rounds_of_press_and_keep_on_a_big_photo_never_get_the_program_killed])
