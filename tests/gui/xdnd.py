"""A file manager's side of a drag and drop (the XDND protocol), enough to drop
local files on a window: enter, position, drop, hand over the text/uri-list,
and wait for the target to finish. Runs on its own X connection so that it
does not take events meant for the driver's barriers.

Each drag ends by closing that connection. The X server forgets the requests
of a closed connection that it had not read yet, so a refused drag waits until
the server has handled its XdndLeave before it closes; a source that goes away
without its leave reaching the target (one that exits or crashes) is asked for
with leave=False."""
import time
from urllib.parse import quote

from Xlib import X, Xatom, display as xdisplay
from Xlib.protocol import event as xevent

from wobble_driver import DriverError

XDND_VERSION = 5


class Drop:
    """The outcome of one drop: whether the target accepted the drag over the
    point, and whether it said it had finished with the drop."""

    def __init__(self, accepted, finished, asked_for_data):
        self.accepted = accepted
        self.finished = finished
        self.asked_for_data = asked_for_data


def uri_list(paths):
    return "".join("file://" + quote(p) + "\r\n" for p in paths).encode()


def drop_files(display_name, target, paths, x, y, timeout=10.0, offered_uris=None, leave=True):
    """Drags the files over screen point (x, y) of the top-level window
    `target` and drops them there; `offered_uris` (URI strings) are offered
    as they stand instead of the paths' file URIs. When the target refuses
    the drag, the source sends XdndLeave, or with leave=False goes away
    without it."""
    d = xdisplay.Display(display_name)
    try:
        atom = d.intern_atom
        aware, enter, position, status = (atom("XdndAware"), atom("XdndEnter"), atom("XdndPosition"),
                                          atom("XdndStatus"))
        drop, finished, leave_message, selection = (atom("XdndDrop"), atom("XdndFinished"),
                                                    atom("XdndLeave"), atom("XdndSelection"))
        copy, uris, targets = atom("XdndActionCopy"), atom("text/uri-list"), atom("TARGETS")
        window = d.create_resource_object("window", target)
        prop = window.get_full_property(aware, Xatom.ATOM)
        if prop is None:
            raise DriverError("window %d is not a drop target (no XdndAware)" % target)
        version = min(XDND_VERSION, prop.value[0])

        source = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        source.set_selection_owner(selection, X.CurrentTime)
        data = uri_list(paths) if offered_uris is None else "".join(u + "\r\n" for u in offered_uris).encode()

        def send(kind, words):
            ev = xevent.ClientMessage(window=window, client_type=kind, data=(32, [source.id] + words))
            window.send_event(ev, event_mask=0)
            d.flush()

        def next_event(deadline):
            while time.monotonic() < deadline:
                if d.pending_events():
                    return d.next_event()
                time.sleep(0.005)
            return None

        def answer(e):
            """Hands the file list to the target (or refuses other forms)."""
            prop = e.property or e.target
            if e.target == uris:
                e.requestor.change_property(prop, uris, 8, data)
            elif e.target == targets:
                e.requestor.change_property(prop, Xatom.ATOM, 32, [uris, targets])
            else:
                prop = X.NONE
            notify = xevent.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                            target=e.target, property=prop)
            e.requestor.send_event(notify, event_mask=0)
            d.flush()

        send(enter, [version << 24, uris, 0, 0])
        send(position, [0, (x << 16) | y, X.CurrentTime, copy])
        accepted = None
        asked = False
        deadline = time.monotonic() + timeout
        while accepted is None:
            e = next_event(deadline)
            if e is None:
                raise DriverError("no XdndStatus from the target")
            if e.type == X.ClientMessage and e.client_type == status:
                accepted = bool(e.data[1][1] & 1)
            elif e.type == X.SelectionRequest:
                asked = True
                answer(e)
        if not accepted:
            if leave:
                send(leave_message, [0, 0, 0, 0])
                d.sync()
            return Drop(False, False, asked)

        send(drop, [0, X.CurrentTime, 0, 0])
        deadline = time.monotonic() + timeout
        while True:
            e = next_event(deadline)
            if e is None:
                return Drop(True, False, asked)
            if e.type == X.SelectionRequest:
                asked = True
                answer(e)
            elif e.type == X.ClientMessage and e.client_type == finished:
                return Drop(True, True, asked)
    finally:
        d.close()
