"""Steps a person takes with pictures in the real program, on top of a
wobble_driver Session: files made for a test, the open and save dialogs typed
into, the clipboard read back pixel for pixel, pictures found on the screen,
and reference results worked out independently of the program (cjpeg, djpeg,
the lens, the crop and the nearest-neighbour stretch)."""
import io
import os
import subprocess

import numpy as np
from PIL import Image
import Xlib.error
from Xlib import X

from wobble_driver import DriverError, wait_for

# -- pictures and files ---------------------------------------------------


def pattern(width, height, seed=1):
    """A picture (height × width × 3, RGB) whose pixels hardly ever repeat, so
    that any block of it is found in one place only."""
    rng = np.random.default_rng(seed)
    return rng.integers(0, 256, size=(height, width, 3), dtype=np.uint8)


def smooth(width, height):
    """A picture of gentle gradients, which JPEG codes without much loss."""
    y, x = np.mgrid[0:height, 0:width]
    return np.dstack([(x * 255 // max(width - 1, 1)), (y * 255 // max(height - 1, 1)),
                      ((x + y) * 127 // max(width + height - 2, 1))]).astype(np.uint8)


def save_bmp(pixels, path):
    Image.fromarray(pixels, "RGB").save(path, "BMP")
    return path


def ppm_bytes(pixels):
    h, w = pixels.shape[:2]
    return b"P6\n%d %d\n255\n" % (w, h) + pixels.tobytes()


def cjpeg(pixels, quality=60):
    """libjpeg-turbo's cjpeg on the pixels with the settings the program saves with."""
    return subprocess.run(["cjpeg", "-quality", str(quality), "-dct", "float"], input=ppm_bytes(pixels),
                          capture_output=True, check=True).stdout


def djpeg(jpeg):
    """libjpeg-turbo's djpeg on a JPEG file, with the floating-point DCT the program reads with."""
    out = subprocess.run(["djpeg", "-dct", "float", "-pnm"], input=jpeg, capture_output=True,
                         check=True).stdout
    return np.array(Image.open(io.BytesIO(out)).convert("RGB"))


def bmp24_bytes(pixels):
    """The 24-bit bottom-up BMP file the program writes for these pixels."""
    h, w = pixels.shape[:2]
    stride = (w * 3 + 3) // 4 * 4
    size = stride * h
    head = b"BM" + (54 + size).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    info = ((40).to_bytes(4, "little") + w.to_bytes(4, "little") + h.to_bytes(4, "little") +
            (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(4) + size.to_bytes(4, "little") +
            bytes(16))
    rows = b"".join(pixels[y, :, ::-1].tobytes() + bytes(stride - w * 3) for y in range(h - 1, -1, -1))
    return head + info + rows


# -- reference results ----------------------------------------------------


def lens(kept, cx, cy, strength=35):
    """The working picture after a bulge at (cx, cy): each pixel samples the
    kept picture at its offset from the centre divided by c / (d + 1000),
    in 80-bit extended arithmetic, halves rounded to even."""
    h, w = kept.shape[:2]
    c = 100 * strength
    y, x = np.mgrid[0:h, 0:w]
    dx, dy = (x - cx).astype(np.int64), (y - cy).astype(np.int64)
    e = dx * dx + dy * dy + 1000
    inside = (e <= c) & (e != 0)
    f = np.ones((h, w), dtype=np.float64)
    f[inside] = (np.longdouble(c) / e[inside].astype(np.longdouble)).astype(np.float64)
    ld = np.longdouble
    sx = np.rint(dx.astype(ld) / f.astype(ld) + ld(cx)).astype(np.int64)
    sy = np.rint(dy.astype(ld) / f.astype(ld) + ld(cy)).astype(np.int64)
    return kept[sy, sx]


def nearest_stretch(pixels, width, height):
    """Target index t takes source index floor((t + 1/2) · source / target)."""
    h, w = pixels.shape[:2]
    cols = ((2 * np.arange(width) + 1) * w) // (2 * width)
    rows = ((2 * np.arange(height) + 1) * h) // (2 * height)
    return pixels[rows][:, cols]


def find(haystack, needle):
    """Every (x, y) where the needle picture lies in the haystack picture."""
    hh, hw = haystack.shape[:2]
    nh, nw = needle.shape[:2]
    # Candidates from the first pixel, then the whole block compared.
    ys, xs = np.nonzero(np.all(haystack[:hh - nh + 1, :hw - nw + 1] == needle[0, 0], axis=2))
    return [(int(x), int(y)) for x, y in zip(xs, ys)
            if np.array_equal(haystack[y:y + nh, x:x + nw], needle)]


# -- the program ----------------------------------------------------------


def windows_by_exact_name(s, name):
    """The visible windows titled exactly `name`."""
    out = s.xdotool("search", "--onlyvisible", "--name", "^%s$" % name, check=False)
    return [int(x) for x in out.split()]


def window_by_exact_name(s, name):
    """The visible window titled exactly `name`, or None."""
    ids = windows_by_exact_name(s, name)
    return ids[0] if ids else None


def wait_question(s, dialog, title):
    """The question a file dialog asks over itself: a box with the dialog's title."""
    return wait_for(lambda: next((w for w in windows_by_exact_name(s, title) if w != dialog), None),
                    what="a question over the '%s' dialog" % title)


def wait_window(s, name, timeout=10.0):
    return wait_for(lambda: window_by_exact_name(s, name), timeout, "window '%s'" % name)


def wait_gone(s, wid, timeout=10.0):
    def gone():
        out = s.xdotool("search", "--onlyvisible", "--name", ".*", check=False)
        return wid not in [int(x) for x in out.split()]
    wait_for(gone, timeout, "window %d to close" % wid)


def fill_file_name(s, shortcut, title, path):
    """Opens a file dialog with its shortcut and types the path over whatever
    the name field proposes, leaving Enter to the caller; returns the dialog."""
    s.focus()
    s.xdotool("key", "--clearmodifiers", shortcut)
    dialog = wait_window(s, title)
    s.focus(dialog)
    s.barrier(dialog)
    s.xdotool("key", "--clearmodifiers", "ctrl+a")
    s.type_text(path, dialog)
    return dialog


def type_file_name(s, shortcut, title, path):
    """fill_file_name, then Enter; returns the dialog."""
    dialog = fill_file_name(s, shortcut, title, path)
    s.xdotool("key", "Return")
    return dialog


def answer_question(s, question, key):
    s.focus(question)
    s.barrier(question)
    s.xdotool("key", "--clearmodifiers", key)
    wait_gone(s, question)


def choose_file(s, shortcut, title, path, replace=False):
    """Chooses the path in a file dialog; with `replace` the dialog asks
    whether to replace the file and is answered Yes."""
    dialog = type_file_name(s, shortcut, title, path)
    if replace:
        answer_question(s, wait_question(s, dialog, title), "alt+y")
    wait_gone(s, dialog)
    s.focus()
    s.barrier()


def load(s, path):
    choose_file(s, "ctrl+l", "Open", path)


def file_stamp(path):
    """What changes when a file is replaced: its inode, time and size."""
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return None
    return st.st_ino, st.st_mtime_ns, st.st_size


def save(s, path, replace=False):
    """Saves under the path; `replace` when a file of that name exists.
    Returns once the file is written (it takes its name whole) or a message
    shows: the save runs on a worker thread while the window answers."""
    target = path if os.path.splitext(path)[1] else path + ".bmp"  # the dialog adds ".bmp"
    before = file_stamp(target)
    choose_file(s, "ctrl+s", "Save As", path, replace)
    wait_for(lambda: file_stamp(target) != before or message_box(s), 30, "the save to end")


def message_box(s):
    """The program's message box (titled "Wobblegon", where the main window's
    title ends in a blank), or None."""
    return window_by_exact_name(s, "Wobblegon")


def dismiss(s, box):
    s.focus(box)
    s.barrier(box)
    s.xdotool("key", "Return")
    wait_gone(s, box)
    s.focus()
    s.barrier()


def take_clipboard(s):
    """Makes a window of the test's own the clipboard's owner, so that only a
    new copy by the program can answer a later read."""
    if not hasattr(s, "_own_window"):
        s._own_window = s.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    atom = s.dpy.intern_atom("CLIPBOARD")
    s._own_window.set_selection_owner(atom, X.CurrentTime)
    s.dpy.sync()
    return s._own_window.id


def copy_picture(s):
    """Copies the working picture with Ctrl+C and reads it back through xclip
    as PNG; returns its pixels (height × width × 3, RGB)."""
    mine = take_clipboard(s)
    s.focus()
    s.key("ctrl+c")
    wait_for(lambda: s.clipboard_owner() not in (X.NONE, mine) and s.clipboard_owner(),
              what="the program to own the clipboard")
    return np.array(Image.open(io.BytesIO(s.read_clipboard("image/png"))).convert("RGB"))


def offer_picture(s, pixels, path, mode="RGB"):
    """Puts a picture on the clipboard as PNG through xclip."""
    Image.fromarray(pixels, mode).save(path, "PNG")
    return s.offer_clipboard(path, "image/png")


def popups(s):
    """The override-redirect windows on screen (menus), as their geometries."""
    found = set()
    for window in s.root.query_tree().children:
        try:
            attributes = window.get_attributes()
            if attributes.override_redirect and attributes.map_state == X.IsViewable:
                g = window.get_geometry()
                found.add((g.x, g.y, g.width, g.height))
        except (Xlib.error.BadWindow, Xlib.error.BadDrawable):
            pass  # gone since the tree was read (a tooltip, a closing menu)
    return found


def settle_work(s, timeout=120):
    """Returns once the work the last input started (a paste reads on a worker
    thread while the window answers pings) has ended: Shift+F10, held back until
    then, opens the context menu, which Escape closes again. When a message box
    comes up instead, it has the keys, and the work has ended too."""
    before = popups(s)
    s.xdotool("key", "--clearmodifiers", "shift+F10")
    wait_for(lambda: (popups(s) - before) or message_box(s), timeout, "the work to end", interval=0.05)
    if popups(s) - before:
        s.xdotool("key", "Escape")
        wait_for(lambda: not (popups(s) - before), 10, "the menu to close")
    s.barrier()


def paste(s, wait=True):
    """Ctrl+V; with `wait`, returns once the paste has ended (its picture
    shown, or its message up)."""
    s.focus()
    s.key("ctrl+v")
    if wait:
        settle_work(s)


def screen(s):
    """The screen as pixels (height × width × 3, RGB)."""
    return np.array(s.screenshot())


def locate(s, pixels):
    """Where the picture shows on the screen, pixel for pixel; every match."""
    return find(screen(s), pixels)


def press(s, x, y, *modifiers):
    """Presses and releases the left button at screen (x, y), with modifiers held."""
    s.move_to(x, y)
    for m in modifiers:
        s.xdotool("keydown", m)
    s.xdotool("click", 1)
    for m in reversed(modifiers):
        s.xdotool("keyup", m)
    s.barrier()


def drag(s, x0, y0, x1, y1, *modifiers, steps=4):
    """Drags with the left button from (x0, y0) to (x1, y1) in a few moves,
    modifiers held from before the press until after the release."""
    s.move_to(x0, y0)
    for m in modifiers:
        s.xdotool("keydown", m)
    s.xdotool("mousedown", 1)
    s.barrier()
    for i in range(1, steps + 1):
        s.move_to(x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
        s.barrier(rounds=1)
    s.xdotool("mouseup", 1)
    for m in reversed(modifiers):
        s.xdotool("keyup", m)
    s.barrier()


def wait_file(path, timeout=10.0):
    wait_for(lambda: os.path.exists(path), timeout, path)


def assert_equal_pictures(actual, expected, what="picture"):
    if actual.shape != expected.shape:
        raise DriverError("%s: size %s, expected %s" % (what, actual.shape[1::-1], expected.shape[1::-1]))
    diff = np.argwhere(np.any(actual != expected, axis=2))
    if len(diff):
        y, x = diff[0]
        raise DriverError("%s: %d pixels differ, first at (%d, %d): %s instead of %s"
                          % (what, len(diff), x, y, actual[y, x].tolist(), expected[y, x].tolist()))


