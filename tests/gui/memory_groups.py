"""Running the real program in a memory cgroup of its own: the limit the
memory tests arrange (for root too), made and removed around each test."""
import os
import uuid

from wobble_driver import Session


def memory_group():
    """A new memory cgroup of the v1 hierarchy below this process's own, or
    None (with the reason) where none can be made."""
    try:
        with open("/proc/self/cgroup") as f:
            lines = [line.rstrip("\n").split(":", 2) for line in f]
    except OSError as e:
        return None, str(e)
    own = [path for _, controllers, path in lines if "memory" in controllers.split(",")]
    if not own:
        return None, "no cgroup v1 memory hierarchy"
    group = os.path.join("/sys/fs/cgroup/memory" + own[0], "wobble-test-" + uuid.uuid4().hex[:8])
    try:
        os.mkdir(group)
        with open(os.path.join(group, "memory.limit_in_bytes"), "w") as f:
            f.write(str(1 << 30))
    except OSError as e:
        try:
            os.rmdir(group)
        except OSError:
            pass
        return None, "cannot make a memory cgroup: %s" % e
    return group, None


def in_group(group):
    """A prefix that runs the program in the group, keeping its process id."""
    return ["sh", "-c", 'echo $$ > "$1/cgroup.procs" && shift && exec "$@"', "sh", group]


def in_memory_group(test):
    """Runs test(s, group) with the program in a new memory cgroup limited to
    1 GiB (the test may change the limit), or skips with the reason."""
    def run():
        group, why = memory_group()
        if not group:
            print("skip: " + why)
            return
        try:
            with Session() as s:
                s.start(prefix=in_group(group))
                test(s, group)
        finally:
            os.rmdir(group)
    run.__name__ = test.__name__
    return run
