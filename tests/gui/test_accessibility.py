"""What a screen reader hears of the real program, read from outside through
AT-SPI on a private D-Bus session: the strength's number, the slider and its
value, the thumbnails by name, and the text of a standard message box; the
main window as a window, the picture named by its size, the slider described
and labelled by its number, the thumbnails as buttons whose Press restores
them, Keep and Undo with their shortcuts; and each change of the slider's
value as it happens."""
import json
import os
import subprocess
import threading

import picture_steps as ps
from wobble_driver import DriverError, Session, run_tests, wait_for

PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_probe.py")


class AccessibleSession(Session):
    """A Session whose program talks to an AT-SPI bus of its own."""

    def __init__(self):
        super().__init__()
        try:
            self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
            self.children.append(self.bus)
            address = self.bus.stdout.readline().strip()
            if not address:
                raise DriverError("dbus-daemon did not start")
        except BaseException:
            self.close()
            raise
        self.env.update(DBUS_SESSION_BUS_ADDRESS=address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                        QT_ACCESSIBILITY="1")

    def accessibles(self):
        res = subprocess.run(["/usr/bin/python3", PROBE, "Wobblegon"], env=self.env, capture_output=True,
                             text=True, timeout=30)
        if res.returncode != 0:
            raise DriverError("AT-SPI probe failed: " + res.stderr[-500:])
        return json.loads(res.stdout)

    def do_action(self, name, action):
        """Performs an object's action, as a screen reader does; True when done."""
        res = subprocess.run(["/usr/bin/python3", PROBE, "Wobblegon", "--do", name, action], env=self.env,
                             capture_output=True, text=True, timeout=30)
        if res.returncode != 0:
            raise DriverError("AT-SPI action failed: " + res.stderr[-500:])
        return json.loads(res.stdout)

    def listen(self, *event_types):
        """Starts listening for the events; returns the list the events go
        into as they come (dicts, as atspi_probe.py prints them)."""
        probe = subprocess.Popen(["/usr/bin/python3", PROBE, "--listen", *event_types], env=self.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.children.append(probe)
        if probe.stdout.readline().strip() != "ready":
            raise DriverError("the AT-SPI listener did not start")
        events = []

        def collect():
            for line in probe.stdout:
                events.append(json.loads(line))
        threading.Thread(target=collect, daemon=True).start()
        return events

    def wait_accessible(self, what, match):
        """The first accessible object for which match(node) holds, once there is one."""
        def look():
            return next((n for n in self.accessibles() if match(n)), None)
        return wait_for(look, 20, what)


def named(name):
    return lambda node: node["name"] == name


def test_strength_slider_thumbnails_and_message_box_are_spoken():
    with AccessibleSession() as s:
        s.start()
        s.wait_accessible("the strength label's number", named("Magnification 35"))
        slider = s.wait_accessible("the slider", lambda n: n["role"] == "slider")
        assert slider["name"] and slider["value"] == 35, slider

        # A press on the track right of the thumb: a step up from 35 rounded to 40.
        x, y, _, _ = s.client_geometry()
        s.click(x + 200, y + 20)
        s.wait_accessible("the new number", named("Magnification 50"))
        slider = s.wait_accessible("the slider", lambda n: n["role"] == "slider")
        assert slider["value"] == 50, slider

        ps.offer_picture(s, ps.pattern(30, 20), os.path.join(s.tmp, "offered.png"))
        ps.paste(s)
        s.key("ctrl+k")
        s.key("ctrl+k")
        s.wait_accessible("the second thumbnail", named("Kept state 2"))
        names = [n["name"] for n in s.accessibles() if n["name"].startswith("Kept state")]
        assert names == ["Kept state 1", "Kept state 2"], names

        broken = os.path.join(s.tmp, "broken.png")
        with open(broken, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n but not really")
        s.offer_clipboard(broken, "image/png")
        ps.paste(s)
        ps.wait_window(s, "Wobblegon")
        nodes = s.accessibles()
        boxes = [n for n in nodes if n["role"] in ("alert", "dialog") and n["name"] == "Wobblegon"]
        assert boxes, [n for n in nodes if n["role"] in ("alert", "dialog")]
        assert any(n["role"] == "push button" and n["name"] == "OK" for n in nodes), nodes
        assert any(n["role"] == "label" and n["name"].startswith("Unsupported clipboard format") for n in nodes), nodes


def test_window_picture_slider_and_thumbnails_say_what_they_are():
    with AccessibleSession() as s:
        s.start()
        window = s.wait_accessible("the main window", lambda n: n["depth"] == 1)
        assert window["role"] == "frame" and window["name"] == "Wobblegon " and "active" in window["states"], window
        picture = s.wait_accessible("the empty picture", named("No picture"))
        assert picture["description"] == "Click to create distortion" and "focusable" in picture["states"], picture

        slider = s.wait_accessible("the slider", lambda n: n["role"] == "slider")
        assert slider["description"] == "Sets how strongly the lens magnifies", slider
        assert ["labelled-by", ["Magnification 35"]] in slider["relations"], slider
        label = s.wait_accessible("the number", named("Magnification 35"))
        assert ["label-for", ["Change magnification"]] in label["relations"], label

        pixels = ps.pattern(61, 47)
        ps.offer_picture(s, pixels, os.path.join(s.tmp, "offered.png"))
        ps.paste(s)
        picture = s.wait_accessible("the picture's size", named("Picture, 61 \u00d7 47 pixels"))
        assert picture["description"] == "Click to create distortion", picture
        s.key("ctrl+k")
        x, y, _, _ = s.client_geometry()
        ps.press(s, x + 3 + 30, y + 46 + 20)
        bulged = ps.lens(pixels, 30, 20)
        ps.assert_equal_pictures(ps.copy_picture(s), bulged, "after a press at (30, 20)")
        s.key("ctrl+k")

        # Keep and Undo name their shortcuts as the key of their Press.
        for name, shortcut in (("Keep", "Ctrl+K"), ("Undo", "Ctrl+U")):
            button = s.wait_accessible("the %s button" % name, named(name))
            assert button["role"] == "push button" and "Press" in button["actions"], button
            assert button["keys"][button["actions"].index("Press")] == shortcut, button

        thumb = s.wait_accessible("the second thumbnail", named("Kept state 2"))
        assert thumb["role"] == "push button" and "focusable" in thumb["states"], thumb
        assert "Press" in thumb["actions"], thumb
        assert s.do_action("Kept state 1", "Press")
        ps.assert_equal_pictures(ps.copy_picture(s), pixels, "after Press on the first thumbnail")
        assert s.do_action("Kept state 2", "Press")
        ps.assert_equal_pictures(ps.copy_picture(s), bulged, "after Press on the second thumbnail")


def test_each_change_of_the_slider_is_announced():
    with AccessibleSession() as s:
        # Listening before the program starts: it learns of the listener as it starts.
        events = s.listen("object:property-change:accessible-value")
        s.start()
        s.wait_accessible("the slider", lambda n: n["role"] == "slider")

        def announced(value):
            return wait_for(lambda: [e for e in events if e["role"] == "slider" and e.get("value") == value],
                            20, "the slider's change to %d announced" % value)
        s.key("Right")  # the keys: 35 rounds to 40, a step up is 50
        announced(50)
        s.key("End")
        announced(200)
        x, y, _, _ = s.client_geometry()
        s.click(x + 20, y + 20)  # the track left of the thumb: a step down
        announced(190)
        assert all(e["type"] == "object:property-change:accessible-value" for e in events), events


if __name__ == "__main__":
    run_tests([test_strength_slider_thumbnails_and_message_box_are_spoken,
               test_window_picture_slider_and_thumbnails_say_what_they_are,
               test_each_change_of_the_slider_is_announced])
