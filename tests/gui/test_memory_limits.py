"""Under a memory limit the real program says "Out of system resources"
instead of being killed or crashing: rounds of press and Keep until the
memory runs out, a large window over a large picture and a large paste in a
memory cgroup, and the same window under an address-space limit
(`ulimit -v`)."""
import hashlib
import io
import os
import resource
import subprocess
import time

import numpy as np
from PIL import Image

import picture_steps as ps
from memory_groups import in_memory_group
from test_lost_work import big_photo
from wobble_driver import DriverError, Session, run_tests, wait_for
from Xlib import X

MiB = 1 << 20


def group_file(group, name):
    return os.path.join(group, name)


def read_number(path):
    with open(path) as f:
        return int(f.read().split()[0])


def photo_jpeg(s, width, height):
    """A gradient photo as a JPEG: small to write and to read, large once open."""
    path = os.path.join(s.tmp, "photo-%dx%d.jpg" % (width, height))
    Image.fromarray(big_photo(width, height), "RGB").save(path, "JPEG", quality=90, subsampling=0)
    return path


def jpeg_corner(path, width, height):
    """The top-left width × height pixels of a JPEG as the program decodes
    them (libjpeg-turbo's djpeg with the floating-point DCT; no chroma
    upsampling, so a corner of whole blocks decodes alone as in the whole)."""
    out = subprocess.run(["djpeg", "-dct", "float", "-crop", "%dx%d+0+0" % (width, height), "-pnm", path],
                         capture_output=True, check=True).stdout
    return np.array(Image.open(io.BytesIO(out)).convert("RGB"))[:height, :width]


def alive(s, what):
    if s.app.poll() is not None:
        raise DriverError("the program ended with %s %s" % (s.app.returncode, what))


def delete_thumbs(s):
    """Delete Thumbs from the context menu (the item above EXIT)."""
    x, y, _, _ = s.client_geometry()
    before = s.screenshot()
    s.click(x + 100, y + 100, button=3)
    box = (x + 100, y + 100, x + 200, y + 200)
    wait_for(lambda: s.screenshot().crop(box).tobytes() != before.crop(box).tobytes(), 10, "the context menu")
    s.xdotool("key", "Up", "Up", "Return")
    s.barrier()


def keep_until_refused(s, most_rounds):
    """Rounds of press and Keep until a step brings a message; returns the
    round and the step. The step that failed must have left the window as it
    was, and the program must go on."""
    x, y, _, _ = s.client_geometry()
    for round in range(1, most_rounds + 1):
        for step in ("press", "Keep"):
            before = ps.screen(s)
            try:
                if step == "press":
                    ps.press(s, x + 30 + round % 120, y + 80)
                else:
                    s.key("ctrl+k")
            except DriverError:
                alive(s, "at the %s of round %d" % (step, round))
                raise
            alive(s, "at the %s of round %d" % (step, round))
            box = ps.message_box(s)
            if box:
                ps.dismiss(s, box)
                assert np.array_equal(ps.screen(s), before), \
                    "the refused %s of round %d changed the window" % (step, round)
                return round, step
    raise DriverError("no message in %d rounds" % most_rounds)


def keep_rounds_end_in_a_message(s, path, set_limit):
    ps.load(s, path)
    set_limit()
    round, step = keep_until_refused(s, 400)
    print("the %s of round %d was refused" % (step, round))
    # The program goes on: Delete Thumbs frees the kept states, and the next
    # round works.
    delete_thumbs(s)
    before = ps.screen(s)
    x, y, _, _ = s.client_geometry()
    ps.press(s, x + 200, y + 90)
    s.key("ctrl+k")
    alive(s, "after Delete Thumbs")
    assert not ps.message_box(s), "a round after Delete Thumbs was refused"
    assert not np.array_equal(ps.screen(s), before), "the press after Delete Thumbs did not bulge"


@in_memory_group
def test_rounds_of_press_and_keep_on_100_megapixels_in_512_mib_end_in_a_message(s, group):
    def limit():
        with open(group_file(group, "memory.limit_in_bytes"), "w") as f:
            f.write(str(512 * MiB))
    keep_rounds_end_in_a_message(s, photo_jpeg(s, 10000, 10000), limit)


@in_memory_group
def test_rounds_of_press_and_keep_on_1_megapixel_end_in_a_message(s, group):
    # Some 20 MB beyond what the open picture takes and the 64 MiB the
    # program leaves free: a few dozen rounds.
    def limit():
        usage = read_number(group_file(group, "memory.usage_in_bytes"))
        with open(group_file(group, "memory.limit_in_bytes"), "w") as f:
            f.write(str(usage + 84 * MiB))
    keep_rounds_end_in_a_message(s, photo_jpeg(s, 1224, 817), limit)




def enlarge(s, width, height):
    s.xdotool("windowsize", s.wid, width, height)
    what = "after enlarging the window to %d × %d" % (width, height)
    try:
        s.barrier(timeout=30)
    except DriverError:
        alive(s, what)
        raise
    alive(s, what)


@in_memory_group
def test_a_large_window_over_100_megapixels_in_512_mib_is_not_killed(s, group):
    # The picture takes 300 MB and Qt's backing store for the window 137 MB:
    # a screen image of the window's size would not fit besides.
    with open(group_file(group, "memory.limit_in_bytes"), "w") as f:
        f.write(str(512 * MiB))
    path = photo_jpeg(s, 10000, 10000)
    ps.load(s, path)
    enlarge(s, 6000, 6000)
    # The window of 36 million pixels reaches the screen some time after the barrier.
    corner = jpeg_corner(path, 64, 48)
    wait_for(lambda: ps.find(ps.screen(s), corner), 10, "the picture to show")


@in_memory_group
def test_a_large_paste_in_512_mib_is_not_killed(s, group):
    # A 1 MB PNG of 5600 x 5600 pixels with transparency: Qt's decoder made
    # 125 MB of it before any check, then converted it twice.
    with open(group_file(group, "memory.limit_in_bytes"), "w") as f:
        f.write(str(512 * MiB))
    rgba = np.zeros((5600, 5600, 4), dtype=np.uint8)
    rgba[:, :, 0] = np.arange(5600, dtype=np.uint32)[None, :] % 256
    rgba[:, :, 1] = 90
    rgba[:, :, 3] = np.where(np.arange(5600)[:, None] < 2800, 255, 128)
    path = os.path.join(s.tmp, "wide.png")
    Image.fromarray(rgba, "RGBA").save(path)
    del rgba
    s.offer_clipboard(path, "image/png")
    ps.paste(s)
    s.barrier(timeout=120)
    alive(s, "after the paste")
    # Opaque red over green at the top, the same over white half-seen below.
    x, y, _, _ = s.client_geometry()
    expected = np.zeros((48, 64, 3), dtype=np.uint8)
    expected[..., 0] = np.arange(64)[None, :]
    expected[..., 1] = 90
    wait_for(lambda: ps.find(ps.screen(s), expected), 10, "the pasted picture to show")


def address_space(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise DriverError("no VmSize")


def settled_address_space(pid):
    """The process's address space once it stays the same for half a second."""
    last, since = address_space(pid), time.monotonic()
    deadline = since + 10
    while time.monotonic() < deadline:
        time.sleep(0.1)
        now = address_space(pid)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= 0.5:
            break
    return last


def test_a_large_window_under_an_address_space_limit_does_not_crash():
    with Session() as s:
        s.start()
        ps.load(s, photo_jpeg(s, 10000, 10000))
        # `ulimit -v` with 300 MB to spare: Qt's backing store for the window
        # (213 MB) fits, a screen image of the same size besides it does not.
        limit = settled_address_space(s.app.pid) + 300 * MiB
        resource.prlimit(s.app.pid, resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
        enlarge(s, 7300, 7300)
        s.key("ctrl+k")
        alive(s, "after Keep")


def sha256_of_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 22), b""):
            digest.update(chunk)
    return digest.hexdigest()


@in_memory_group
def test_a_100_megapixel_copy_reads_as_bmp_with_half_its_size_to_spare(s, group):
    # In 1 GiB the picture takes 300 MB and its BMP as much again: made
    # whole beside the picture, the PNG the copy makes and Qt's transfer, it
    # got the program killed. Here the program has half the BMP's size to
    # spare once the copy's PNG is made: only a BMP that is never whole fits.
    # Rows of 30003 bytes, so each has a byte of padding.
    width, height = 10001, 10000
    path = photo_jpeg(s, width, height)
    ps.load(s, path)
    corner = jpeg_corner(path, 64, 48)
    wait_for(lambda: ps.find(ps.screen(s), corner), 120, "the picture to show")
    mine = ps.take_clipboard(s)
    s.focus()
    s.key("ctrl+c")
    wait_for(lambda: s.clipboard_owner() not in (X.NONE, mine), 60, "the program to own the clipboard")
    s.read_clipboard("image/png")  # the copy's PNG is made
    spare = (54 + (width * 3 + 1) * height) // 2
    with open(group_file(group, "memory.limit_in_bytes"), "w") as f:
        f.write(str(min(read_number(group_file(group, "memory.usage_in_bytes")) + spare, 1 << 30)))
    reader = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/bmp", "-o"], env=s.env,
                              stdout=subprocess.PIPE)
    digest, size = hashlib.sha256(), 0
    for chunk in iter(lambda: reader.stdout.read(1 << 22), b""):
        digest.update(chunk)
        size += len(chunk)
    reader.wait(120)
    alive(s, "after another program read the copy as BMP")
    # The same pixels as the program decodes them (djpeg with the floating-
    # point DCT), written as BMP by PIL, without densities as the program.
    ppm = os.path.join(s.tmp, "photo.ppm")
    with open(ppm, "wb") as out:
        subprocess.run(["djpeg", "-dct", "float", "-pnm", path], stdout=out, check=True)
    expected = os.path.join(s.tmp, "expected.bmp")
    Image.MAX_IMAGE_PIXELS = None  # our own picture, not a bomb
    with Image.open(ppm) as decoded:
        decoded.save(expected, "BMP", dpi=(0, 0))
    os.remove(ppm)
    assert size == os.path.getsize(expected), "%d bytes read, %d expected" % (size, os.path.getsize(expected))
    assert digest.hexdigest() == sha256_of_file(expected), "the BMP read differs from PIL's"


if __name__ == "__main__":
    run_tests([test_rounds_of_press_and_keep_on_100_megapixels_in_512_mib_end_in_a_message,
               test_rounds_of_press_and_keep_on_1_megapixel_end_in_a_message,
               test_a_large_window_over_100_megapixels_in_512_mib_is_not_killed,
               test_a_large_paste_in_512_mib_is_not_killed,
               test_a_100_megapixel_copy_reads_as_bmp_with_half_its_size_to_spare,
               test_a_large_window_under_an_address_space_limit_does_not_crash])
