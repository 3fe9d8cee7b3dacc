"""The real program starts, shows its window at the size it should, ignores
shortcuts of disabled items, and ends from the context menu's EXIT."""
from wobble_driver import Session, run_tests, wait_for


def test_window_opens_with_client_area_420_by_337():
    with Session() as s:
        s.start()
        _, _, w, h = s.client_geometry()
        assert (w, h) == (420, 337), (w, h)


def test_ctrl_r_does_nothing_at_start():
    with Session() as s:
        s.start()
        before = s.screenshot()
        # Reload is disabled at start: its shortcut must not open a dialog or change anything.
        s.key("ctrl+r")
        assert s.screenshot().tobytes() == before.tobytes()
        assert s.app.poll() is None


def test_exit_from_the_context_menu_ends_the_program():
    with Session() as s:
        s.start()
        x, y, w, h = s.client_geometry()
        before = s.screenshot()
        s.click(x + 100, y + 100, button=3)
        # The menu shows below and right of the pointer, once its own window has painted.
        box = (x + 100, y + 100, x + 200, y + 200)
        wait_for(lambda: s.screenshot().crop(box).tobytes() != before.crop(box).tobytes(), 10, "the context menu")
        # With no item active, Up goes round to the last item, EXIT.
        s.xdotool("key", "Up")
        s.xdotool("key", "Return")
        assert s.wait_exit() == 0


if __name__ == "__main__":
    run_tests([test_window_opens_with_client_area_420_by_337,
               test_ctrl_r_does_nothing_at_start,
               test_exit_from_the_context_menu_ends_the_program])
