"""The real program by keyboard alone: Tab to the picture, where the arrow
keys move a lens point shown as a cross-hair, Space bulges there and Alt with
an arrow drags the lens, and Ctrl with the arrows draws the band that
Ctrl+Enter crops to; Tab on to the thumbnails, where the arrow keys move
between them and Enter or Space restores one; Shift+F10 opens the context
menu at the focused control; the slider shows the focus from the start.
Results are read back through the clipboard and the screen and compared with
the expected pixels (the warp, the dotted band, the crop), worked out here."""
import os

import numpy as np
from Xlib import X

import picture_steps as ps
from wobble_driver import run_tests, start_session, wait_for

WHITE = [255, 255, 255]
BLACK = [0, 0, 0]


def picture_origin(s):
    """Where the picture's pixel (0, 0) shows: 3 × 46 pixels into the window."""
    x, y, _, _ = s.client_geometry()
    return x + 3, y + 46


def paste_shown(s, pixels):
    """Pastes the offered picture and returns where its pixel (0, 0) shows,
    once it shows there: the paste runs on a worker while the window answers
    pings, and keys typed meanwhile wait for it."""
    ps.paste(s)
    ox, oy = picture_origin(s)
    wait_for(lambda: ps.locate(s, pixels) == [(ox, oy)], 20, "the pasted picture on the screen")
    return ox, oy


def open_menu(s, key="shift+F10"):
    """Presses the key and returns the menu that opened (x, y, width, height)."""
    before = ps.popups(s)
    s.xdotool("key", "--clearmodifiers", key)
    new = wait_for(lambda: ps.popups(s) - before, 10, "the context menu")
    assert len(new) == 1, new
    return new.pop()


def copy_by_menu(s, menu):
    """Chooses Copy in the open menu by its mnemonic; returns what was copied."""
    mine = ps.take_clipboard(s)
    s.xdotool("key", "c")
    wait_for(lambda: s.clipboard_owner() not in (X.NONE, mine) and s.clipboard_owner(),
             what="the program to own the clipboard")
    wait_for(lambda: menu not in ps.popups(s), 10, "the menu to close")
    s.focus()
    s.barrier()
    return ps.copy_picture(s)


def away_from(cx, cy, reach, shape):
    """A mask of the pixels further than `reach` from (cx, cy) along either axis."""
    y, x = np.mgrid[0:shape[0], 0:shape[1]]
    return (np.abs(x - cx) > reach) | (np.abs(y - cy) > reach)


def dotted_band(pixels, anchor, corner):
    """The picture with a band's dotted outline: the border pixels of the block
    from the smaller corner up to (not including) the larger, those with
    x + y even, inverted."""
    (ax, ay), (cx, cy) = anchor, corner
    left, right, top, bottom = min(ax, cx), max(ax, cx) - 1, min(ay, cy), max(ay, cy) - 1
    y, x = np.mgrid[0:pixels.shape[0], 0:pixels.shape[1]]
    block = (x >= left) & (x <= right) & (y >= top) & (y <= bottom)
    border = block & ((x == left) | (x == right) | (y == top) | (y == bottom))
    out = pixels.copy()
    dots = border & ((x + y) % 2 == 0)
    out[dots] = 255 - out[dots]
    return out


def test_picture_and_thumbnails_by_keyboard_alone():
    with start_session() as s:
        pixels = ps.pattern(121, 91)
        ps.offer_picture(s, pixels, os.path.join(s.tmp, "offered.png"))
        ox, oy = paste_shown(s, pixels)
        s.key("ctrl+k")  # the first thumbnail: the pasted picture
        before = ps.screen(s)

        # The slider has the focus at start; Tab reaches the picture, where the
        # lens point starts at the centre, drawn over the picture, not into it.
        s.key("Tab")
        shown = ps.screen(s)
        view = shown[oy:oy + 91, ox:ox + 121]
        assert view[45, 60].tolist() == pixels[45, 60].tolist()  # the point's own pixel shows
        assert view[45, 65].tolist() == WHITE and view[46, 65].tolist() == BLACK
        assert view[40, 60].tolist() == WHITE and view[40, 61].tolist() == BLACK
        mask = away_from(60, 45, 9, pixels.shape)
        assert np.array_equal(view[mask], pixels[mask])
        ps.assert_equal_pictures(ps.copy_picture(s), pixels, "the picture once the point shows")
        # A focus ring takes the place of the picture area's border.
        assert shown[oy + 10, ox - 1].tolist() != before[oy + 10, ox - 1].tolist()

        # Arrows a pixel at a time, ten with Shift; Space is a click on the point.
        s.key("Right", "Right", "Right", "shift+Down", "Left")
        s.key("space")
        ps.assert_equal_pictures(ps.copy_picture(s), ps.lens(pixels, 62, 55), "after Space at (62, 55)")
        # Alt with the arrows drags the lens along.
        s.key("alt+Right", "alt+Right")
        ps.assert_equal_pictures(ps.copy_picture(s), ps.lens(pixels, 64, 55), "after Alt+Right twice")
        s.key("alt+shift+Up")
        dragged = ps.lens(pixels, 64, 45)
        ps.assert_equal_pictures(ps.copy_picture(s), dragged, "after Alt+Shift+Up")

        # The menu key opens the menu at the lens point, and so does Shift+F10.
        menu = open_menu(s, "Menu")
        assert menu[:2] == (ox + 64, oy + 45), (menu, (ox + 64, oy + 45))
        s.xdotool("key", "Escape")
        wait_for(lambda: menu not in ps.popups(s), 10, "the menu to close")
        s.focus()
        s.barrier()
        menu = open_menu(s)
        assert menu[:2] == (ox + 64, oy + 45), (menu, (ox + 64, oy + 45))
        ps.assert_equal_pictures(copy_by_menu(s, menu), dragged, "copied through the menu")
        s.key("ctrl+k")  # the second thumbnail: the dragged lens

        # Tab goes on to the strip, at its first thumbnail; the point is gone.
        s.key("Tab")
        ps.assert_equal_pictures(ps.screen(s)[oy:oy + 91, ox:ox + 121], dragged, "the picture after Tab")
        s.key("Return")
        ps.assert_equal_pictures(ps.copy_picture(s), pixels, "after Enter on the first thumbnail")
        s.key("Down", "space")
        ps.assert_equal_pictures(ps.copy_picture(s), dragged, "after Down and Space")
        s.key("Up", "KP_Enter")
        ps.assert_equal_pictures(ps.copy_picture(s), pixels, "after Up and Enter")

        # Shift+F10 on a thumbnail opens the menu inside it.
        shown = ps.screen(s)
        thumbs = ps.find(shown, ps.nearest_stretch(pixels, 106, 80))
        assert len(thumbs) == 1, thumbs
        tx, ty = thumbs[0]
        menu = open_menu(s)
        assert tx <= menu[0] < tx + 106 and ty <= menu[1] < ty + 80, (menu, thumbs)
        ps.assert_equal_pictures(copy_by_menu(s, menu), pixels, "copied through the thumbnail's menu")


def test_crop_by_keyboard():
    with start_session() as s:
        pixels = ps.pattern(121, 91)
        ps.offer_picture(s, pixels, os.path.join(s.tmp, "offered.png"))
        ox, oy = paste_shown(s, pixels)
        s.key("Tab")  # the picture: the lens point at its centre, (60, 45)
        away = away_from(60, 45, 9, pixels.shape)  # not under the cross-hair

        def view():
            return ps.screen(s)[oy:oy + 91, ox:ox + 121]
        # Ctrl with the arrows draws the band from the lens point; Shift takes ten pixels.
        s.key("ctrl+Right", "ctrl+Right", "ctrl+shift+Down", "ctrl+shift+Down", "ctrl+Up")
        band = dotted_band(pixels, (60, 45), (62, 64))
        assert np.array_equal(view()[away], band[away]), "the band from (60, 45) to (62, 64)"
        s.key("Escape")  # dropped
        assert np.array_equal(view()[away], pixels[away]), "the picture after Escape"

        s.key("ctrl+shift+Left", "ctrl+shift+Left", "ctrl+shift+Left", "ctrl+shift+Up", "ctrl+shift+Up",
              "ctrl+Left")
        band = dotted_band(pixels, (60, 45), (29, 25))
        assert np.array_equal(view()[away], band[away]), "the band from (60, 45) to (29, 25)"
        s.key("ctrl+Return")
        cropped = pixels[25:45, 29:60]
        ps.assert_equal_pictures(ps.copy_picture(s), cropped, "the crop to the band")


def test_the_slider_shows_the_focus_from_the_start():
    with start_session() as s:
        x, y, _, _ = s.client_geometry()

        def slider():
            return ps.screen(s)[y + 5:y + 34, x + 7:x + 207]  # its 200 × 29 pixels
        # The slider has the focus at start, and after a dialog has closed.
        at_start = slider()
        s.xdotool("key", "--clearmodifiers", "ctrl+l")
        dialog = ps.wait_window(s, "Open")
        s.focus(dialog)
        s.barrier(dialog)
        s.xdotool("key", "Escape")
        ps.wait_gone(s, dialog)
        s.focus()
        s.barrier()
        assert np.array_equal(slider(), at_start), "the slider after the dialog"
        # Without the focus it looks otherwise; Tab brings it back the same.
        s.key("Tab")
        assert not np.array_equal(slider(), at_start), "the slider shows no focus"
        s.key("Tab", "Tab", "Tab")  # Keep, Undo, the slider
        assert np.array_equal(slider(), at_start), "the slider after Tab round"


if __name__ == "__main__":
    run_tests([test_picture_and_thumbnails_by_keyboard_alone, test_crop_by_keyboard,
               test_the_slider_shows_the_focus_from_the_start])
