"""Times the lens through the real program under Xvfb, as a person drives it:
a strength step (arrow keys on the slider, 190 and 200), an Alt-move, a press and the
first press after Keep (all at strength 200), on a picture of the given size, each net of the fixed cost of
its kind of event, timed the same way: for a strength step the same keys on the
slider between strengths 0 and 10, where the lens changes nothing (and, printed
too, before any picture is open);
for an Alt-move a plain pointer move over the picture, which changes nothing;
for a press the same click on the stretched view, which the program ignores
(a click costs the program and the X server more than a move; the press is
printed net of a plain move too). Wall times include the driver's own latency (xdotool, the ping
barrier), so the ratios use CPU time: the program's and the X server's
together, from sending the input until the window has repainted. Ratios are
against a plain copy of the picture's bytes
measured in the same run. Also the memory that opening the picture by a drop
costs (peak resident size above the idle program, in pictures) and the memory
that Keep adds (resident size).

    /usr/bin/python3 bench/real_program.py build/default/wobblegon [megapixels]

Prints medians in milliseconds. Not a test: the numbers depend on the machine."""
import os
import statistics
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gui"))
import picture_steps as ps  # noqa: E402
import xdnd  # noqa: E402
from wobble_driver import Session  # noqa: E402

SIZES = {1: (1224, 817), 24: (6000, 4000), 100: (12240, 8170)}


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pids):
    """CPU time so far of every thread of the given processes (from schedstat, in ns)."""
    total = 0
    for pid in pids:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
    return total * 1e-9


class Timing:
    """Wall time and CPU time (the program and the X server together, and the
    program alone) of one action, from sending it to the window having handled
    it and repainted; medians over the repetitions, so that a stray timer or a
    page reclaim in one of them does not count."""

    def __init__(self, s):
        self.s, self.walls, self.cpus, self.program_cpus = s, [], [], []

    def run(self, action):
        app, server = (self.s.app.pid,), (self.s.xvfb.pid,)
        cpu_app, cpu_server, start = cpu_seconds(app), cpu_seconds(server), time.monotonic()
        action()
        self.s.barrier(timeout=120)
        self.walls.append(time.monotonic() - start)
        program = cpu_seconds(app) - cpu_app
        self.program_cpus.append(program)
        self.cpus.append(program + cpu_seconds(server) - cpu_server)

    def wall(self):
        return statistics.median(self.walls)

    def cpu_each(self):
        return statistics.median(self.cpus)

    def program_cpu_each(self):
        return statistics.median(self.program_cpus)


def timed(s, action, reps):
    t = Timing(s)
    for i in range(reps):
        t.run(lambda: action(i))
    return t


def copy_seconds(nbytes):
    source = np.random.default_rng(1).integers(0, 256, size=nbytes, dtype=np.uint8)
    target = np.empty_like(source)
    np.copyto(target, source)
    best = 1e9
    for _ in range(5):
        start = time.monotonic()
        np.copyto(target, source)
        best = min(best, time.monotonic() - start)
    return best


def main():
    program = sys.argv[1]
    megapixels = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    width, height = SIZES[megapixels]
    s = Session(program)
    with s:
        path = os.path.join(s.tmp, "big.bmp")
        rows = np.random.default_rng(2).integers(0, 256, size=(height, width, 3), dtype=np.uint8)
        with open(path, "wb") as f:
            f.write(ps.bmp24_bytes(rows))
        del rows
        s.start()
        # A window large enough that every pointer position below lies on the picture.
        s.xdotool("windowsize", s.wid, 1000, 720)
        s.barrier()
        pid = s.app.pid
        reps = 40
        x, y = s.client_geometry()[:2]

        def strength_step(i):
            s.xdotool("key", "Left" if i % 2 == 0 else "Right")

        # The fixed cost of a strength step: the slider and its number, with no picture to bulge.
        s.click(x + 200, y + 20)
        s.xdotool("key", "End")
        s.barrier(timeout=120)
        step_fixed = timed(s, strength_step, reps)
        s.focus()
        # Opened by a drop from a file manager: the Open dialog would add its
        # own few megabytes (its model of the folder, icons, file types).
        idle_kb = status_kb(pid, "VmRSS")
        dropped = xdnd.drop_files(s.display_name, s.wid, [path], x + 200, y + 150, timeout=300)
        if not (dropped.accepted and dropped.finished):
            raise SystemExit("the dropped picture was not taken")
        s.barrier(timeout=300)
        peak_kb = status_kb(pid, "VmHWM")
        picture_kb = width * 3 * height / 1024
        ox, oy = s.client_geometry()[0] + 3, s.client_geometry()[1] + 46

        def plain_move(i):
            s.move_to(ox + 200 + i % 2, oy + 200)

        def alt_move(i):
            s.move_to(ox + 300 + 3 * (i % 20), oy + 300)

        def press(i):
            s.xdotool("mousemove", "--sync", ox + 250 + 5 * (i % 20), oy + 250)
            s.xdotool("click", 1)

        # The strongest lens: a click on the slider's track gives it the focus, End sets 200.
        s.click(x + 200, y + 20)
        s.xdotool("key", "End")
        s.barrier(timeout=120)
        s.focus()
        before = ps.screen(s)
        ps.press(s, ox + 300, oy + 300)
        if np.array_equal(before, ps.screen(s)):
            raise SystemExit("a press at picture (300, 300) changed nothing on the screen")
        # Each kind of event and its fixed cost are taken in blocks in turn,
        # so that both meet the same load on the machine. The fixed cost of a
        # strength step: the same keys between strengths 0 and 10, where no
        # lens forms.
        s.click(x + 200, y + 20)
        blocks, per_block = 4, reps // 4
        step, step_no_lens = Timing(s), Timing(s)
        for block in range(blocks):
            for t, start, first_key, back_key in ((step, "End", "Left", "Right"), (step_no_lens, "Home", "Right", "Left")):
                s.xdotool("key", start)
                s.barrier(timeout=120)
                for i in range(per_block):
                    t.run(lambda: s.xdotool("key", first_key if i % 2 == 0 else back_key))
        s.xdotool("key", "End")
        s.barrier(timeout=120)
        s.focus()
        alt, overhead = Timing(s), Timing(s)
        for block in range(blocks):
            s.xdotool("keydown", "alt")
            for i in range(block * per_block, (block + 1) * per_block):
                alt.run(lambda: alt_move(i))
            s.xdotool("keyup", "alt")
            s.barrier()
            for i in range(block * per_block, (block + 1) * per_block):
                overhead.run(lambda: plain_move(i))

        # The fixed cost of a press: the same clicks on the stretched view do nothing.
        press_fixed = Timing(s)

        def ignored_presses(block):
            s.xdotool("key", "--clearmodifiers", "ctrl+t")
            s.barrier(timeout=120)
            for i in range(block * per_block, (block + 1) * per_block):
                press_fixed.run(lambda: press(i))
            s.xdotool("key", "--clearmodifiers", "ctrl+t")
            s.barrier(timeout=120)

        plain_press = Timing(s)
        for block in range(blocks):
            for i in range(block * per_block, (block + 1) * per_block):
                plain_press.run(lambda: press(i))
            ignored_presses(block)

        def keeps_only():
            for _ in range(20):
                s.xdotool("key", "--clearmodifiers", "ctrl+k")
            s.barrier(timeout=120)

        rss = status_kb(pid, "VmRSS")
        keeps_only()
        keeps_kb = status_kb(pid, "VmRSS") - rss
        rss = status_kb(pid, "VmRSS")
        keep_press = Timing(s)
        for block in range(blocks):
            for i in range(block * per_block, (block + 1) * per_block):
                s.xdotool("key", "--clearmodifiers", "ctrl+k")
                s.barrier(timeout=120)
                keep_press.run(lambda: press(i))
            ignored_presses(block)
        rounds_kb = status_kb(pid, "VmRSS") - rss
        copy = copy_seconds(width * 3 * height)

        print("picture %d x %d (%d MP); plain copy %.1f ms" % (width, height, megapixels, copy * 1e3))
        for name, t in (("slider step, no picture", step_fixed), ("slider step, no lens", step_no_lens),
                        ("plain move", overhead),
                        ("ignored press", press_fixed)):
            print("fixed cost, %-24s wall %.1f ms, cpu %.1f ms" % (name + ":", t.wall() * 1e3, t.cpu_each() * 1e3))
        for name, t, fixed in (("strength step", step, step_no_lens), ("strength step (net of no picture)", step, step_fixed),
                               ("Alt-move", alt, overhead),
                               ("press", plain_press, press_fixed), ("first press after Keep", keep_press, press_fixed),
                               ("press (net of a move)", plain_press, overhead),
                               ("first press after Keep (net of a move)", keep_press, overhead)):
            net = max(t.cpu_each() - fixed.cpu_each(), 0.0)
            net_program = max(t.program_cpu_each() - fixed.program_cpu_each(), 0.0)
            print("%-38s wall %7.1f ms; cpu %6.1f ms, net of the fixed cost %6.1f ms = %.3f x copy"
                  " (the program alone: net %.1f ms = %.3f x copy)"
                  % (name, t.wall() * 1e3, t.cpu_each() * 1e3, net * 1e3, net / copy, net_program * 1e3,
                     net_program / copy))
        print("memory added by 20 Keeps without a press: %.3f pictures; by 10 rounds of press and Keep: %.3f pictures"
              % (keeps_kb / picture_kb, rounds_kb / picture_kb * 10 / reps))
        print("opening by a drop: peak %.2f pictures above the idle program" % ((peak_kb - idle_kb) / picture_kb))


if __name__ == "__main__":
    main()
