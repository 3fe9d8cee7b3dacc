"""Opening, reloading and saving pictures in the real program, through its
file dialogs typed into as a person would; what it then holds is read back
through the clipboard and compared with libjpeg-turbo's own tools."""
import errno
import os
import subprocess


from Xlib import Xatom

import picture_steps as ps
from wobble_driver import DriverError, Session, run_tests, start_session


def test_a_bmp_and_a_jpeg_open_through_the_dialog():
    with start_session() as s:
        bmp = ps.pattern(64, 48)
        ps.load(s, ps.save_bmp(bmp, os.path.join(s.tmp, "pattern.bmp")))
        assert ps.message_box(s) is None, "a message box appeared"
        ps.assert_equal_pictures(ps.copy_picture(s), bmp, "opened BMP")
        x, y, _, _ = s.client_geometry()
        # Shown pixel for pixel at the top-left of the picture area.
        assert ps.locate(s, bmp) == [(x + 3, y + 46)], ps.locate(s, bmp)

        jpeg = ps.cjpeg(ps.smooth(50, 30), quality=90)
        for name in ("photo.JPG", "photo.jpeg"):
            path = os.path.join(s.tmp, name)
            with open(path, "wb") as f:
                f.write(jpeg)
            ps.load(s, path)
            assert ps.message_box(s) is None, "a message box appeared for " + name
            ps.assert_equal_pictures(ps.copy_picture(s), ps.djpeg(jpeg), "opened " + name)


def test_a_missing_file_and_another_picture_kind_are_refused():
    with start_session() as s:
        bmp = ps.pattern(20, 10)
        ps.load(s, ps.save_bmp(bmp, os.path.join(s.tmp, "pattern.bmp")))
        png = os.path.join(s.tmp, "shot.png")
        ps.offer_picture(s, ps.pattern(8, 8, seed=2), png)  # also writes a readable PNG file
        for name in ("missing.bmp", "shot.png"):
            ps.load(s, os.path.join(s.tmp, name))
            box = ps.wait_window(s, "Wobblegon")
            ps.dismiss(s, box)
            ps.assert_equal_pictures(ps.copy_picture(s), bmp, "after refusing " + name)


def test_a_message_box_belongs_to_the_window_in_the_middle_of_the_screen():
    with start_session() as s:
        # The window in a corner, so that a box centred over it would be seen
        # to be elsewhere.
        s.xdotool("windowmove", "--sync", s.wid, 0, 0)
        s.barrier()
        x, y, w, h = s.client_geometry()
        screen = s.dpy.screen()
        middle = (screen.width_in_pixels // 2, screen.height_in_pixels // 2)
        assert abs(x + w // 2 - middle[0]) + abs(y + h // 2 - middle[1]) > 50, "the window is in the middle"
        ps.load(s, os.path.join(s.tmp, "missing.bmp"))
        box = ps.wait_window(s, "Wobblegon")
        window = s.dpy.create_resource_object("window", box)
        # Transient for the main window: no taskbar entry of its own.
        assert window.get_wm_transient_for().id == s.wid
        state = window.get_full_property(s.dpy.intern_atom("_NET_WM_STATE"), Xatom.ATOM)
        assert state is not None and s.dpy.intern_atom("_NET_WM_STATE_MODAL") in state.value
        bx, by, bw, bh = s.client_geometry(box)
        assert abs(bx + bw // 2 - middle[0]) <= 1 and abs(by + bh // 2 - middle[1]) <= 1, (bx, by, bw, bh)
        ps.dismiss(s, box)


def test_reload_reads_the_file_again_and_discards_what_came_since():
    with start_session() as s:
        bmp = ps.pattern(30, 20)
        path = ps.save_bmp(bmp, os.path.join(s.tmp, "pattern.bmp"))
        ps.load(s, path)
        ps.offer_picture(s, ps.pattern(12, 9, seed=3), os.path.join(s.tmp, "other.png"))
        ps.paste(s)
        s.key("ctrl+r")
        assert ps.message_box(s) is None
        ps.assert_equal_pictures(ps.copy_picture(s), bmp, "after Reload")


def test_save_writes_jpeg_as_cjpeg_does_and_bmp_byte_for_byte():
    with start_session() as s:
        s.key("ctrl+s")
        assert ps.window_by_exact_name(s, "Save As") is None, "Save with no picture showed a dialog"

        pixels = ps.pattern(37, 23)
        ps.load(s, ps.save_bmp(pixels, os.path.join(s.tmp, "pattern.bmp")))

        for name in ("out.jpg", "out.JPEG"):
            out = os.path.join(s.tmp, name)
            ps.save(s, out)
            with open(out, "rb") as f:
                assert f.read() == ps.cjpeg(pixels), name + " differs from cjpeg's"

        # Typed without an extension: the dialog adds ".bmp".
        ps.save(s, os.path.join(s.tmp, "plain"))
        with open(os.path.join(s.tmp, "plain.bmp"), "rb") as f:
            assert f.read() == ps.bmp24_bytes(pixels), "BMP differs"


def test_saving_over_a_file_asks_first():
    with start_session() as s:
        pixels = ps.pattern(37, 23)
        ps.load(s, ps.save_bmp(pixels, os.path.join(s.tmp, "pattern.bmp")))
        out = os.path.join(s.tmp, "out.bmp")
        old = bytes(range(256)) * 3
        with open(out, "wb") as f:
            f.write(old)

        # No goes back to the dialog; Cancel there ends the save.
        dialog = ps.type_file_name(s, "ctrl+s", "Save As", out)
        ps.answer_question(s, ps.wait_question(s, dialog, "Save As"), "Escape")
        assert ps.window_by_exact_name(s, "Save As") == dialog, "No closed the dialog"
        s.focus(dialog)
        s.barrier(dialog)
        s.xdotool("key", "Escape")
        ps.wait_gone(s, dialog)
        s.focus()
        s.barrier()
        with open(out, "rb") as f:
            assert f.read() == old, "the old file was changed"
        assert [n for n in os.listdir(s.tmp) if n.startswith("out")] == ["out.bmp"], os.listdir(s.tmp)

        # Yes replaces it.
        ps.save(s, out, replace=True)
        assert ps.message_box(s) is None
        with open(out, "rb") as f:
            assert f.read() == ps.bmp24_bytes(pixels), "the old file was not replaced"


def test_save_proposes_the_opened_file_without_its_extension():
    with start_session() as s:
        jpeg = ps.cjpeg(ps.smooth(24, 16), quality=90)
        folder = os.path.join(s.tmp, "holidays")
        os.mkdir(folder)
        with open(os.path.join(folder, "beach.jpg"), "wb") as f:
            f.write(jpeg)
        ps.load(s, os.path.join(folder, "beach.jpg"))

        # Enter takes the proposal as it stands; the dialog adds ".bmp".
        s.xdotool("key", "--clearmodifiers", "ctrl+s")
        dialog = ps.wait_window(s, "Save As")
        s.focus(dialog)
        s.barrier(dialog)
        s.xdotool("key", "Return")
        ps.wait_gone(s, dialog)
        s.focus()
        s.barrier()
        saved = os.path.join(folder, "beach.bmp")
        if not os.path.exists(saved):
            raise DriverError("nothing saved as %s: %s" % (saved, os.listdir(folder)))
        with open(saved, "rb") as f:
            assert f.read() == ps.bmp24_bytes(ps.djpeg(jpeg))


# The program runs in a private mount namespace with a small tmpfs over a
# folder of the session's; the test reaches that tmpfs through the program's
# /proc/PID/root.
MOUNT_TMPFS = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
               'mount -t tmpfs -o size=256k tmpfs "$1" && shift && exec "$@"', "sh"]


def fill_up(path):
    """Writes until the disk is full: large blocks, then single bytes."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    try:
        for size in (65536, 1):
            try:
                while True:
                    os.write(fd, b"f" * size)
            except OSError as e:
                if e.errno != errno.ENOSPC:
                    raise
    finally:
        os.close(fd)


def test_saving_a_small_picture_onto_a_full_disk_keeps_the_old_file():
    with Session() as s:
        disk = os.path.join(s.tmp, "disk")
        os.mkdir(disk)
        probe = subprocess.run(MOUNT_TMPFS + [disk, "true"], capture_output=True, text=True)
        if probe.returncode != 0:
            print("skip: no tmpfs in a private mount namespace here: " + probe.stderr.strip())
            return
        s.start(prefix=MOUNT_TMPFS + [disk])
        seen = "/proc/%d/root%s" % (s.app.pid, disk)  # the tmpfs as the program sees it
        pixels = ps.pattern(40, 30)  # 3654 bytes as BMP, about 1 KB as JPEG
        ps.load(s, ps.save_bmp(pixels, os.path.join(s.tmp, "small.bmp")))
        for name in ("old.bmp", "old.jpg"):
            old = bytes(range(256)) * 20
            with open(os.path.join(seen, name), "wb") as f:
                f.write(old)
            fill_up(os.path.join(seen, "filler"))  # again for each save: a failed one may free pages
            ps.save(s, os.path.join(disk, name), replace=True)
            with open(os.path.join(seen, name), "rb") as f:
                kept = f.read() == old
            try:
                box = ps.wait_window(s, "Wobblegon", timeout=5)
            except DriverError:
                raise DriverError("no message for %s; the old file was %s" % (name, "kept" if kept else "changed"))
            ps.dismiss(s, box)
            assert kept, "the old %s was changed" % name
            os.remove(os.path.join(seen, name))
            assert sorted(os.listdir(seen)) == ["filler"], os.listdir(seen)


def test_a_file_size_limit_makes_saving_fail_with_a_message():
    # ulimit -f counts 1 KB blocks: 2 KB is less than the picture's file in
    # either format. Past it the write must fail, not kill the program.
    with Session() as s:
        s.start(prefix=["sh", "-c", 'ulimit -f 2 && exec "$@"', "sh"])
        ps.load(s, ps.save_bmp(ps.pattern(40, 30), os.path.join(s.tmp, "small.bmp")))
        for name in ("old.bmp", "old.jpg"):
            old = bytes(range(256)) * 4
            path = os.path.join(s.tmp, name)
            with open(path, "wb") as f:
                f.write(old)
            try:
                ps.save(s, path, replace=True)
            except DriverError:
                if s.app.poll() is not None:
                    raise DriverError("the program ended with %s" % s.app.returncode)
                raise
            ps.dismiss(s, ps.wait_window(s, "Wobblegon"))
            with open(path, "rb") as f:
                assert f.read() == old, "the old %s was changed" % name
            assert [n for n in os.listdir(s.tmp) if n.startswith("old.")] == [name], os.listdir(s.tmp)
            os.remove(path)


if __name__ == "__main__":
    run_tests([test_a_bmp_and_a_jpeg_open_through_the_dialog,
               test_a_missing_file_and_another_picture_kind_are_refused,
               test_a_message_box_belongs_to_the_window_in_the_middle_of_the_screen,
               test_reload_reads_the_file_again_and_discards_what_came_since,
               test_save_writes_jpeg_as_cjpeg_does_and_bmp_byte_for_byte,
               test_saving_over_a_file_asks_first,
               test_save_proposes_the_opened_file_without_its_extension,
               test_saving_a_small_picture_onto_a_full_disk_keeps_the_old_file,
               test_a_file_size_limit_makes_saving_fail_with_a_message])
