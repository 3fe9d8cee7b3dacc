"""The real program on a Wayland desktop: under Weston's headless compositor
it starts on Qt's Wayland platform (not through XWayland), names itself by its
application id, and its window comes up and paints.

Pasting is not driven here: the headless compositor has no seat, so no window
ever holds the keyboard focus, and Wayland offers the clipboard only to the
window that does (and no key could be pressed to paste anyway). The X11 tests
drive the clipboard."""
import glob
import os
import shutil
import subprocess
import tempfile

import numpy as np
from PIL import Image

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


if __name__ == "__main__":
    run_tests([test_the_window_comes_up_natively_on_wayland])
