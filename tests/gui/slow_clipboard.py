"""Another program that owns the clipboard and sends its PNG slowly: in
small pieces (the X incremental transfer), one every `pause` seconds, well
inside the reader's wait for each, until the test tells it to hurry. A paste
from it is certain to be under way until then."""
import threading
import time

from Xlib import X, Xatom, display as xdisplay
from Xlib.protocol import event as xevent


class SlowOwner(threading.Thread):
    def __init__(self, s, data, piece=4096, pause=0.25):
        super().__init__(daemon=True)
        self.data, self.piece, self.pause = data, piece, pause
        self.dpy = xdisplay.Display(s.display_name)
        atom = self.dpy.intern_atom
        self.targets, self.png, self.incr = atom("TARGETS"), atom("image/png"), atom("INCR")
        self.window = self.dpy.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.window.set_selection_owner(atom("CLIPBOARD"), X.CurrentTime)
        self.dpy.sync()
        self.asked = threading.Event()  # the picture was asked for
        self.hurried = threading.Event()
        self.stopping = False
        self.transfers = {}  # (requestor id, property) -> [requestor, next offset, time of the next piece]
        self.start()

    def hurry(self):
        self.hurried.set()

    def stop(self):
        self.stopping = True
        self.join(10)

    def run(self):
        while not self.stopping:
            while self.dpy.pending_events():
                e = self.dpy.next_event()
                if e.type == X.SelectionRequest:
                    self.answer(e)
                elif e.type == X.PropertyNotify and e.state == X.PropertyDelete:
                    transfer = self.transfers.get((e.window.id, e.atom))
                    if transfer and transfer[2] is None:
                        transfer[2] = time.monotonic() + (0 if self.hurried.is_set() else self.pause)
            now = time.monotonic()
            for key, transfer in list(self.transfers.items()):
                if transfer[2] is not None and (now >= transfer[2] or self.hurried.is_set()):
                    self.send_piece(key, transfer)
            time.sleep(0.002)
        self.dpy.close()

    def send_piece(self, key, transfer):
        requestor, offset, _ = transfer
        piece = self.data[offset:offset + self.piece]
        requestor.change_property(key[1], self.png, 8, piece)
        self.dpy.flush()
        if not piece:
            del self.transfers[key]  # the empty piece ends the transfer
        else:
            transfer[1], transfer[2] = offset + len(piece), None

    def answer(self, e):
        prop = e.property or e.target
        if e.target == self.targets:
            e.requestor.change_property(prop, Xatom.ATOM, 32, [self.targets, self.png])
        elif e.target == self.png:
            self.asked.set()
            e.requestor.change_attributes(event_mask=X.PropertyChangeMask)
            e.requestor.change_property(prop, self.incr, 32, [len(self.data)])
            self.transfers[(e.requestor.id, prop)] = [e.requestor, 0, None]
        else:
            prop = X.NONE
        e.requestor.send_event(xevent.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                      target=e.target, property=prop), event_mask=0)
        self.dpy.flush()
