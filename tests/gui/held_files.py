"""A file whose reads wait for the test: a folder served by the test itself
(FUSE) that holds one file, whose bytes past the first megabyte are served
only once the test lets them go. Work that reads the file is then certain to
be under way, however fast or slow the machine, until the test says."""
import contextlib
import errno
import os
import stat
import subprocess
import threading

from wobble_driver import wait_for

try:
    try:
        from fuse import FUSE, FuseOSError, Operations
    except ImportError:  # as Debian names the module
        from fusepy import FUSE, FuseOSError, Operations
except ImportError:  # python3-fusepy missing: the tests that need it say so and skip
    FUSE = None
    Operations = object


class HeldFile(Operations):
    """The folder's operations: one read-only file."""

    def __init__(self, name, data, free_bytes):
        self.path = "/" + name
        self.data = data
        self.free_bytes = free_bytes
        self.released = threading.Event()
        self.reached = threading.Event()  # a read went past the free bytes
        self.served = 0
        self.counting = threading.Lock()

    def let_go(self):
        """Serves the rest of the file."""
        self.released.set()

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        if path == self.path:
            return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": len(self.data)}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", self.path[1:]]

    def open(self, path, flags):
        if path != self.path:
            raise FuseOSError(errno.ENOENT)
        return 0

    def read(self, path, size, offset, fh):
        if offset + size > self.free_bytes:
            self.reached.set()
            self.released.wait()
        piece = self.data[offset:offset + size]
        with self.counting:
            self.served += len(piece)
        return piece


def fuse_unavailable():
    """Why a FUSE folder cannot be served here, or None."""
    if FUSE is None:
        return "python3-fusepy is not installed"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    return None


@contextlib.contextmanager
def held_file(folder, name, data, free_bytes=1 << 20):
    """Serves `data` as folder/name (the folder is made) while the block
    runs; yields the HeldFile, whose let_go() serves the rest of it."""
    os.makedirs(folder, exist_ok=True)
    held = HeldFile(name, data, free_bytes)
    # direct_io: every read of the program reaches the test, none is served
    # from the page cache or read ahead.
    thread = threading.Thread(target=FUSE, args=(held, folder),
                              kwargs={"foreground": True, "ro": True, "direct_io": True}, daemon=True)
    thread.start()
    try:
        wait_for(lambda: os.path.exists(os.path.join(folder, name)) or not thread.is_alive(), 10,
                 "the FUSE folder")
        if not thread.is_alive():
            raise OSError("the FUSE folder could not be mounted")
        yield held
    finally:
        held.let_go()
        subprocess.run(["umount", "-l", folder], capture_output=True, timeout=20)
        thread.join(10)
