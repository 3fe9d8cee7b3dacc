"""The real program on a Wayland desktop: under Weston's headless compositor
it starts on Qt's Wayland platform (not through XWayland), names itself by its
application id, and its window comes up and paints.

The clipboard is driven under Weston nested in Xvfb (wayland_desktop), which
has a seat: keys reach the window, and wl-copy and wl-paste are the other
programs. A copy reads back pixel for pixel as PNG and byte for byte as BMP;
a reader that stops reading holds up neither the window nor another reader;
a large PNG offered by wl-copy pastes whole; an owner that never writes gets
its message box (seen by its error icon: AT-SPI does not list Wayland
message boxes reliably), and the picture stays as it was."""
import glob
import io
import os
import shutil
import signal
import subprocess
import tempfile

import numpy as np
from PIL import Image

import picture_steps as ps
from wayland_desktop import WaylandDesktop
from wobble_driver import DriverError, program_path, run_tests, wait_for


class WaylandSession:
    """A headless Weston with the program started in it."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="wobble-wl-")
        os.chmod(self.tmp, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
                                 "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER")}
        self.env.update(XDG_RUNTIME_DIR=self.tmp, XDG_CONFIG_HOME=self.tmp, XDG_CACHE_HOME=self.tmp,
                        XDG_DATA_HOME=self.tmp, HOME=self.tmp, WAYLAND_DISPLAY="wayland-test")
        self.app = None
        # The pixman renderer draws real pixels; --debug allows screenshots.
        with open(os.path.join(self.tmp, "weston.log"), "wb") as log:
            self.weston = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", "--use-pixman", "--socket=wayland-test",
                 "--width=1024", "--height=768", "--idle-time=0", "--debug"],
                env=self.env, cwd=self.tmp, stdout=log, stderr=subprocess.STDOUT)
        try:
            wait_for(lambda: os.path.exists(os.path.join(self.tmp, "wayland-test")) or self.weston.poll() is not None,
                     15, "Weston's socket")
            if self.weston.poll() is not None:
                raise DriverError("Weston did not start: " + self.read("weston.log")[-1000:])
        except BaseException:
            self.close()
            raise

    def read(self, name):
        with open(os.path.join(self.tmp, name), "rb") as f:
            return f.read().decode(errors="replace")

    def start(self):
        """Starts the program on Qt's Wayland platform, its protocol traffic logged."""
        env = dict(self.env, QT_QPA_PLATFORM="wayland", WAYLAND_DEBUG="1")
        with open(os.path.join(self.tmp, "program.log"), "wb") as log:
            self.app = subprocess.Popen([program_path()], env=env, cwd=self.tmp, stdout=log,
                                        stderr=subprocess.STDOUT)

    def screenshot(self):
        before = set(glob.glob(os.path.join(self.tmp, "wayland-screenshot-*.png")))
        subprocess.run(["weston-screenshooter"], env=self.env, cwd=self.tmp, check=True, timeout=20,
                       capture_output=True)
        (path,) = set(glob.glob(os.path.join(self.tmp, "wayland-screenshot-*.png"))) - before
        return np.array(Image.open(path).convert("RGB"))

    def close(self):
        # Asked to end, Weston takes its own helper clients with it.
        for p in (self.app, self.weston):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def test_the_window_comes_up_natively_on_wayland():
    with WaylandSession() as s:
        s.start()

        def painted():
            if s.app.poll() is not None:
                raise DriverError("the program ended: " + s.read("program.log")[-2000:])
            log = s.read("program.log")
            configured = log.find("ack_configure(")
            return configured >= 0 and ".attach(wl_buffer@" in log[configured:]
        # A buffer attached after the first configure: the window has shown its pixels.
        wait_for(painted, 20, "the window's first frame")
        log = s.read("program.log")
        assert 'xdg_toplevel@' in log and '.set_app_id("org.wobblegon.wobblegon")' in log, log[-2000:]
        assert '.set_title("Wobblegon ")' in log

        # The strength's red number is the only red on the compositor's screen.
        def red_shown():
            shot = s.screenshot().astype(int)
            return np.count_nonzero((shot[..., 0] > 200) & (shot[..., 1] < 60) & (shot[..., 2] < 60))
        wait_for(red_shown, 20, "the window on the screen")


def offer_and_paste(d, pixels, name):
    """Offers the pixels as PNG through wl-copy and pastes them; returns
    wl-copy, still the clipboard's owner."""
    path = os.path.join(d.tmp, name)
    Image.fromarray(pixels).save(path, "PNG")
    owner = d.wl_copy(path)
    d.activate()
    d.key("ctrl+v")
    wait_shown(d, pixels)
    return owner


def wait_shown(d, pixels):
    """Waits until the picture's top-left corner shows on the screen."""
    corner = pixels[:12, :16]
    wait_for(lambda: ps.find(d.screen(), corner), 120, "the picture on the screen", interval=0.05)


def copy_and_read(d, mime="image/png"):
    """Ctrl+C, then reads the clipboard as another program does."""
    d.activate()
    d.key("ctrl+c")
    d.settle()
    return d.wl_paste(mime)


def png_pixels(data):
    return np.array(Image.open(io.BytesIO(data)).convert("RGB"))


def independent_bmp(pixels):
    """The pixels as a 24-bit BMP written by PIL, its resolution fields
    (which the program leaves at zero) cleared."""
    out = io.BytesIO()
    Image.fromarray(pixels).save(out, "BMP")
    data = bytearray(out.getvalue())
    data[38:46] = bytes(8)
    return bytes(data)


def test_a_copy_reads_back_as_png_and_bmp():
    with WaylandDesktop() as d:
        d.start()
        pixels = ps.pattern(53, 41)
        offer_and_paste(d, pixels, "offered.png")
        ps.assert_equal_pictures(png_pixels(copy_and_read(d)), pixels, "read as PNG")
        assert d.wl_paste("image/bmp") == independent_bmp(pixels), "the BMP differs"
        # The types offered are the same as through Qt's clipboard.
        types = [t for t in d.wl_types() if t]
        assert types[:3] == ["application/x-qt-image", "image/png", "image/bmp"], types


def test_a_reader_that_stops_reading_holds_up_nothing():
    with WaylandDesktop() as d:
        d.start()
        # Noise does not compress: about 9 MB of PNG, more than any pipe holds.
        pixels = np.random.default_rng(5).integers(0, 256, (1500, 2001, 3), dtype=np.uint8)
        offer_and_paste(d, pixels, "noise.png")
        ps.assert_equal_pictures(png_pixels(copy_and_read(d)), pixels, "read by one reader")

        stalled = subprocess.Popen(["sh", "-c", "wl-paste --no-newline --type image/png | sleep 1000"],
                                   env=d.env, start_new_session=True)
        d.children.append(stalled)
        try:
            # Once the stalled reader has the pipe full, the window still
            # answers a key, and a second reader gets every byte.
            wait_for(lambda: pipe_full(stalled.pid), 60, "the stalled reader's pipe to fill")
            d.activate()
            d.settle()
            ps.assert_equal_pictures(png_pixels(d.wl_paste("image/png")), pixels, "read beside a stalled reader")
            d.activate()
            d.settle()
        finally:
            os.killpg(stalled.pid, signal.SIGKILL)
            stalled.wait()
        ps.assert_equal_pictures(png_pixels(copy_and_read(d)), pixels, "read after the stalled reader")
        assert d.app.poll() is None, "the program ended"


def pipe_full(shell_pid):
    """Whether the reader under the shell is stuck: wl-paste hands the pipe
    to a child that copies it to its output, and that child is blocked
    writing into the pipe nobody reads."""
    def children(pid):
        out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
        return [int(c) for c in out.split()]
    for reader in children(shell_pid):
        for copier in children(reader):
            try:
                with open("/proc/%d/wchan" % copier) as f:
                    if "pipe" in f.read():
                        return True
            except OSError:
                pass
    return False


def test_a_large_offered_picture_pastes_whole():
    with WaylandDesktop() as d:
        d.start()
        # Noise does not compress: about 22 MB of PNG.
        pixels = np.random.default_rng(9).integers(0, 256, (2400, 3001, 3), dtype=np.uint8)
        offer_and_paste(d, pixels, "noise.png")
        ps.assert_equal_pictures(png_pixels(copy_and_read(d)), pixels, "pasted")


def test_an_owner_that_never_writes_is_reported():
    with WaylandDesktop() as d:
        d.start()
        pixels = ps.pattern(40, 30)
        first = offer_and_paste(d, pixels, "first.png")
        # wl-copy stopped: the pipe it is sent stays open, and nothing comes.
        path = os.path.join(d.tmp, "mute.png")
        Image.fromarray(ps.pattern(40, 30, seed=4)).save(path, "PNG")
        mute = d.wl_copy(path, previous=first)
        mute.send_signal(signal.SIGSTOP)
        try:
            d.activate()
            d.settle()
            d.key("ctrl+v")
            # The message box with its error icon, the screen's only large red.
            wait_for(lambda: red_pixels(d) > 200, 60, "the message box")
            d.key("Return")
            wait_for(lambda: red_pixels(d) < 100, 30, "the box to close")
        finally:
            mute.send_signal(signal.SIGCONT)
            mute.kill()
        ps.assert_equal_pictures(png_pixels(copy_and_read(d)), pixels, "after the failed paste")


def red_pixels(d):
    shot = d.screen().astype(int)
    return np.count_nonzero((shot[..., 0] > 200) & (shot[..., 1] < 60) & (shot[..., 2] < 60))


if __name__ == "__main__":
    run_tests([test_the_window_comes_up_natively_on_wayland,
               test_a_copy_reads_back_as_png_and_bmp,
               test_a_reader_that_stops_reading_holds_up_nothing,
               test_a_large_offered_picture_pastes_whole,
               test_an_owner_that_never_writes_is_reported])
