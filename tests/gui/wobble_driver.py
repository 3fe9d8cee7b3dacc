"""Drives the real program in a private X server, as a person would.

A Session starts Xvfb (choosing a free display itself), starts the program with
a clean environment, finds its window and gives it the input focus. Input goes
through xdotool's XTEST path (real input: modifiers and pointer grabs behave as
for a person). `barrier()` waits until the program has handled every earlier
event and repainted, by the _NET_WM_PING round trip, so tests need no sleeps.

Run tests as: /usr/bin/python3 tests/gui/test_x.py path/to/wobblegon
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay
from Xlib.protocol import event as xevent


class DriverError(AssertionError):
    pass


def program_path():
    if len(sys.argv) < 2:
        raise SystemExit("usage: test_x.py path/to/wobblegon")
    return os.path.abspath(sys.argv[1])


def wait_for(predicate, timeout=10.0, what="condition", interval=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise DriverError("timed out waiting for " + what)


class Session:
    """One Xvfb server with the program running in it."""

    def __init__(self, program=None, screen=None, dpi=None):
        """With `dpi` the server carries the X resource Xft.dpi, as a desktop
        scaled to dpi / 96 sets it, and the program runs with Qt's scaling as
        a desktop session starts it; without, it runs unscaled at 96 dpi."""
        self.program = program or program_path()
        self.dpi = dpi
        screen = screen or ("2560x1600x24" if dpi else "1024x768x24")
        self.tmp = tempfile.mkdtemp(prefix="wobble-gui-")
        os.chmod(self.tmp, 0o700)
        self.env = dict(os.environ)
        for k in ("QT_SCREEN_SCALE_FACTORS", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
                  "WAYLAND_DISPLAY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(k, None)
        self.env.update(QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=self.tmp, XDG_CACHE_HOME=self.tmp,
                        XDG_DATA_HOME=self.tmp, XDG_RUNTIME_DIR=self.tmp, HOME=self.tmp)
        if dpi:
            for k in ("QT_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "QT_USE_PHYSICAL_DPI"):
                self.env.pop(k, None)
        else:
            self.env.update(QT_SCALE_FACTOR="1", QT_ENABLE_HIGHDPI_SCALING="0", QT_FONT_DPI="96")
        self.app = None
        self.wid = None
        self.children = []
        self._ping_serial = 0
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", screen, "-dpi", "96", "-nolisten", "tcp",
             "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        try:
            with os.fdopen(r) as f:
                number = f.readline().strip()
            if not number:
                raise DriverError("Xvfb did not start")
            self.display_name = ":" + number
            self.env["DISPLAY"] = self.display_name
            if dpi:
                subprocess.run(["xrdb", "-merge"], input=b"Xft.dpi: %d\n" % dpi, env=self.env, check=True,
                               timeout=20)
            self.dpy = xdisplay.Display(self.display_name)
            self.root = self.dpy.screen().root
            self.root.change_attributes(event_mask=X.StructureNotifyMask | X.SubstructureNotifyMask)
            self._ping_atom = self.dpy.intern_atom("_NET_WM_PING")
            self._protocols_atom = self.dpy.intern_atom("WM_PROTOCOLS")
        except BaseException:
            # No server left behind when the connection cannot be made.
            self.xvfb.kill()
            self.xvfb.wait()
            shutil.rmtree(self.tmp, ignore_errors=True)
            raise

    # -- lifecycle -------------------------------------------------------
    def start(self, *args, prefix=()):
        """Starts the program and waits for its main window; returns the window id.
        A prefix is a command that runs the program in turn, with exec so that
        the program keeps its process id."""
        # The program's messages go to a file: an unread pipe could fill up and block it.
        self.log_path = os.path.join(self.tmp, "program.log")
        with open(self.log_path, "wb") as log:
            self.app = subprocess.Popen([*prefix, self.program, *args], env=self.env, cwd=self.tmp,
                                        stdout=log, stderr=subprocess.STDOUT)
        self.wid = self.find_window("Wobblegon")
        self.focus()
        self.barrier()
        return self.wid

    def find_window(self, name, timeout=15.0):
        def look():
            out = self.xdotool("search", "--onlyvisible", "--name", name, check=False)
            ids = [int(x) for x in out.split()]
            return ids[0] if ids else None
        return wait_for(look, timeout, "window '%s'" % name)

    def close(self):
        for p in self.children:
            if p.poll() is None:
                p.kill()
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        try:
            self.dpy.close()
        except Exception:
            pass
        self.xvfb.kill()
        self.xvfb.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def wait_exit(self, timeout=10.0):
        try:
            return self.app.wait(timeout)
        except subprocess.TimeoutExpired:
            raise DriverError("program did not exit")

    # -- commands --------------------------------------------------------
    def xdotool(self, *args, check=True):
        try:
            res = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True,
                                 timeout=20)
        except subprocess.TimeoutExpired:
            raise DriverError("xdotool %s did not finish" % " ".join(map(str, args)))
        if check and res.returncode != 0:
            raise DriverError("xdotool %s failed: %s" % (" ".join(map(str, args)), res.stderr))
        return res.stdout

    def focus(self, wid=None):
        self.xdotool("windowfocus", "--sync", wid or self.wid)

    def barrier(self, wid=None, rounds=2, timeout=10.0):
        """Returns once the window answered two pings: every earlier event was
        handled and the window repainted."""
        wid = wid or self.wid
        window = self.dpy.create_resource_object("window", wid)
        for _ in range(rounds):
            self._ping_serial += 1
            stamp = self._ping_serial
            ev = xevent.ClientMessage(window=window, client_type=self._protocols_atom,
                                      data=(32, [self._ping_atom, stamp, wid, 0, 0]))
            window.send_event(ev, event_mask=0)
            self.dpy.flush()
            deadline = time.monotonic() + timeout
            while True:
                while self.dpy.pending_events():
                    e = self.dpy.next_event()
                    if (e.type == X.ClientMessage and e.client_type == self._protocols_atom
                            and e.data[1][0] == self._ping_atom and e.data[1][1] == stamp):
                        break
                else:
                    if time.monotonic() > deadline:
                        raise DriverError("no answer to ping")
                    time.sleep(0.005)
                    continue
                break

    def key(self, *keys, wid=None):
        self.xdotool("key", "--clearmodifiers", *keys)
        self.barrier(wid)

    def type_text(self, text, wid):
        """Types character by character with a barrier after each, since a
        burst can lose its first characters while a completer pops up."""
        for ch in text:
            self.xdotool("type", "--delay", "0", ch)
            self.barrier(wid, rounds=1)

    def client_geometry(self, wid=None):
        """(x, y, width, height) of a window's client area on the screen."""
        window = self.dpy.create_resource_object("window", wid or self.wid)
        g = window.get_geometry()
        pos = window.translate_coords(self.root, 0, 0)
        return (-pos.x, -pos.y, g.width, g.height)

    def move_to(self, x, y):
        """Moves the pointer to screen position (x, y)."""
        self.xdotool("mousemove", "--sync", x, y)

    def click(self, x, y, button=1):
        self.move_to(x, y)
        self.xdotool("click", button)
        self.barrier()

    def screenshot(self):
        """The whole screen as a PIL RGB image."""
        from PIL import ImageGrab
        return ImageGrab.grab(xdisplay=self.display_name).convert("RGB")

    def window_image(self, wid=None):
        x, y, w, h = self.client_geometry(wid)
        return self.screenshot().crop((x, y, x + w, y + h))

    def program_output(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode(errors="replace")

    # -- clipboard -------------------------------------------------------
    def clipboard_owner(self):
        """The clipboard owner's window id, 0 for none. (An id, as python-xlib
        compares its window objects with numbers by identity.)"""
        owner = self.dpy.get_selection_owner(self.dpy.intern_atom("CLIPBOARD"))
        return getattr(owner, "id", owner) or X.NONE

    def offer_clipboard(self, path, mime="image/png"):
        """Puts a file on the clipboard with xclip, which stays its owner."""
        before = self.clipboard_owner()
        p = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", mime, "-i", path],
                             env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.children.append(p)
        wait_for(lambda: self.clipboard_owner() not in (X.NONE, before) and self.clipboard_owner(),
                  what="xclip to own the clipboard")
        return p

    def read_clipboard(self, mime="image/png"):
        res = subprocess.run(["xclip", "-selection", "clipboard", "-t", mime, "-o"], env=self.env,
                             capture_output=True, timeout=20)
        if res.returncode != 0:
            raise DriverError("xclip -o failed: %s" % res.stderr.decode(errors="replace"))
        return res.stdout


def start_session(*args, dpi=None):
    """A new Session with the program started in it (with the given arguments);
    the server is closed again when the program does not come up."""
    s = Session(dpi=dpi)
    try:
        s.start(*args)
    except BaseException:
        s.close()
        raise
    return s


def run_tests(tests):
    """Runs the given test functions in order, printing a closing line that
    counts passes and failures; exits non-zero when any failed."""
    passed = failed = 0
    for test in tests:
        name = test.__name__
        try:
            test()
        except Exception as e:  # report and go on with the next test
            failed += 1
            print("FAIL %s: %s: %s" % (name, type(e).__name__, e), flush=True)
        else:
            passed += 1
            print("ok   %s" % name, flush=True)
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)
