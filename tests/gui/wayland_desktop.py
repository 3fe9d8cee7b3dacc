"""Drives the real program natively on a Wayland desktop with a real seat:
Weston nested in a private Xvfb (Weston's X11 backend), so that keys typed
into Weston's X window through XTEST reach the program as a person's would,
and screenshots of the X screen show what Weston shows. wl-copy and
wl-paste are the other programs on its clipboard.

There is no ping for a Wayland client: a key's visible effect (Shift+F10
opens the context menu, Escape closes it) tells that the window has handled
everything typed before it."""
import io
import os
import shutil
import subprocess
import tempfile
import time

import numpy as np
from PIL import Image, ImageGrab

from wobble_driver import DriverError, program_path, wait_for

SOCKET = "wobble-wayland"


class WaylandDesktop:
    """Xvfb, Weston inside it, and the program started in Weston."""

    def __init__(self, program=None, accessible=False):
        self.program = program or program_path()
        self.tmp = tempfile.mkdtemp(prefix="wobble-wl-")
        os.chmod(self.tmp, 0o700)
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
                             "QT_SCREEN_SCALE_FACTORS", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER")}
        base.update(XDG_RUNTIME_DIR=self.tmp, XDG_CONFIG_HOME=self.tmp, XDG_CACHE_HOME=self.tmp,
                    XDG_DATA_HOME=self.tmp, HOME=self.tmp)
        self.app = None
        self.weston = None
        self.bus = None
        self.children = []
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x800x24", "-dpi", "96", "-nolisten", "tcp",
             "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        try:
            with os.fdopen(r) as f:
                number = f.readline().strip()
            if not number:
                raise DriverError("Xvfb did not start")
            self.x_display = ":" + number
            self.x_env = dict(base, DISPLAY=self.x_display)
            # Weston's own helpers (its panel, its keyboard) are its children.
            with open(os.path.join(self.tmp, "weston.log"), "wb") as log:
                self.weston = subprocess.Popen(
                    ["weston", "--backend=x11-backend.so", "--use-pixman", "--socket=" + SOCKET,
                     "--width=1000", "--height=780", "--idle-time=0", "--no-config"],
                    env=self.x_env, cwd=self.tmp, stdout=log, stderr=subprocess.STDOUT)
            self.env = dict(base, WAYLAND_DISPLAY=SOCKET, QT_QPA_PLATFORM="wayland", QT_SCALE_FACTOR="1",
                            QT_ENABLE_HIGHDPI_SCALING="0", QT_FONT_DPI="96")
            wait_for(lambda: self.weston.poll() is not None or self._weston_window(), 20, "Weston's window")
            if self.weston.poll() is not None:
                raise DriverError("Weston did not start: " + self.read("weston.log")[-1000:])
            self.weston_window = self._weston_window()
            if accessible:
                self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                            text=True)
                address = self.bus.stdout.readline().strip()
                if not address:
                    raise DriverError("dbus-daemon did not start")
                self.env.update(DBUS_SESSION_BUS_ADDRESS=address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                                QT_ACCESSIBILITY="1")
        except BaseException:
            self.close()
            raise

    def read(self, name):
        with open(os.path.join(self.tmp, name), "rb") as f:
            return f.read().decode(errors="replace")

    def _weston_window(self):
        """Weston's X window, as its log names it."""
        import re
        found = re.search(r"window id (\d+)", self.read("weston.log"))
        return int(found.group(1)) if found else None

    # -- the program -----------------------------------------------------
    def start(self, *args, prefix=()):
        """Starts the program and waits until its window shows on Weston's
        screen with the keyboard focus."""
        self.log_path = os.path.join(self.tmp, "program.log")
        with open(self.log_path, "wb") as log:
            self.app = subprocess.Popen([*prefix, self.program, *args], env=self.env, cwd=self.tmp, stdout=log,
                                        stderr=subprocess.STDOUT)

        def red_shown():
            if self.app.poll() is not None:
                raise DriverError("the program ended: " + self.program_output()[-2000:])
            shot = self.screen().astype(int)
            return np.count_nonzero((shot[..., 0] > 200) & (shot[..., 1] < 60) & (shot[..., 2] < 60)) > 20
        # The strength's red number is the only red on the screen.
        wait_for(red_shown, 30, "the window on Weston's screen")
        # Weston places the window once. Right of the strength's number the
        # top panel is bare: a click there only activates the window (a
        # click on the title bar would start a move).
        x, y = self.strength_number()
        self.bare_spot = (x + 100, y + 5)
        self.activate()
        self.settle()

    def program_output(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode(errors="replace")

    def close(self):
        for p in [*self.children, self.app, self.bus, self.weston]:
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.xvfb.kill()
        self.xvfb.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- input -----------------------------------------------------------
    def xdotool(self, *args, check=True):
        res = subprocess.run(["xdotool", *map(str, args)], env=self.x_env, capture_output=True, text=True,
                             timeout=20)
        if check and res.returncode != 0:
            raise DriverError("xdotool %s failed: %s" % (" ".join(map(str, args)), res.stderr))
        return res.stdout

    def focus(self):
        """Gives Weston's X window the X input focus: keys typed then reach
        the Wayland window that has Weston's keyboard focus."""
        self.xdotool("windowfocus", "--sync", self.weston_window)

    def activate(self):
        """Clicks a bare spot of the window: Weston gives the window the
        keyboard focus again (wl-copy and wl-paste take it for a moment)."""
        self.focus()
        self.xdotool("mousemove", "--sync", *self.bare_spot)
        self.xdotool("click", 1)

    def strength_number(self):
        """Where the strength's red number shows: the only red on the screen."""
        shot = self.screen().astype(int)
        ys, xs = np.nonzero((shot[..., 0] > 200) & (shot[..., 1] < 60) & (shot[..., 2] < 60))
        if not len(xs):
            raise DriverError("the window does not show")
        return int(xs.min()), int(ys.min())

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def settle(self):
        """Returns once the window has handled every key typed before: the
        context menu opens on Shift+F10 and closes on Escape."""
        self.open_menu()
        self.close_menu()

    # -- what the screen shows -------------------------------------------
    def screen(self):
        """The X screen, and so Weston's output, as pixels (height x width x 3)."""
        return np.array(ImageGrab.grab(xdisplay=self.x_display).convert("RGB"))

    @staticmethod
    def menu_shown(shot):
        """Whether the context menu shows: the only long lines of its frame's
        grey (Qt's Fusion style) on the screen."""
        frame = np.all(shot == (149, 149, 149), axis=2)
        return (np.count_nonzero(frame.sum(axis=0) >= 150) >= 2
                and np.count_nonzero(frame.sum(axis=1) >= 120) >= 2)

    def open_menu(self, timeout=60.0, retry_after=15.0):
        """Shift+F10, then waits until the menu shows; returns how long that took.
        A wl-copy or wl-paste started just before may still hold the keyboard
        focus that Weston gave it for a moment, and take the key: after
        `retry_after` without a menu, the window is given the focus again and
        the key typed again."""
        start = time.monotonic()
        deadline = start + timeout
        while True:
            self.key("shift+F10")
            try:
                wait_for(lambda: self.menu_shown(self.screen()), min(retry_after, deadline - time.monotonic()),
                         "the context menu", interval=0.002)
                return time.monotonic() - start
            except DriverError:
                if time.monotonic() + 1 >= deadline:
                    raise
                self.activate()

    def close_menu(self, timeout=60.0):
        self.key("Escape")
        wait_for(lambda: not self.menu_shown(self.screen()), timeout, "the menu to close", interval=0.002)

    # -- the clipboard ---------------------------------------------------
    def wl_copy(self, path, mime="image/png", previous=None):
        """Offers a file on the clipboard with wl-copy, which stays its owner
        (in the foreground, as a child of the test). It takes the keyboard
        focus for a moment to set the selection: activate() the window
        again. With the wl-copy that owned the clipboard before, waits until
        that one has been replaced (and so has ended)."""
        with open(path, "rb") as f:
            p = subprocess.Popen(["wl-copy", "--foreground", "--type", mime], env=self.env, stdin=f,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(p)
        if previous:
            wait_for(lambda: previous.poll() is not None, 20, "wl-copy to take the clipboard")
        else:
            wait_for(lambda: mime in self.wl_types(), 20, "wl-copy to own the clipboard")
        return p

    def wl_types(self):
        res = subprocess.run(["wl-paste", "--list-types"], env=self.env, capture_output=True, text=True, timeout=60)
        return res.stdout.split("\n") if res.returncode == 0 else []

    def wl_paste(self, mime="image/png", timeout=120):
        res = subprocess.run(["wl-paste", "--no-newline", "--type", mime], env=self.env, capture_output=True,
                             timeout=timeout)
        if res.returncode != 0:
            raise DriverError("wl-paste failed: %s" % res.stderr.decode(errors="replace"))
        return res.stdout

    def read_png(self):
        return np.array(Image.open(io.BytesIO(self.wl_paste("image/png"))).convert("RGB"))
