#!/usr/bin/env python3
"""Start-up, memory and CPU figures of the desktop program, paced.

    measure.py --program PATH [--desktop x11|wayland] [--seconds N]
    measure.py --program PATH --screensaver [--seconds N]

On a private Xvfb (x11) or weston over one (wayland), as the end-to-end
tests run it: the time from start until its window is on the screen with
its first frame, its CPU share over N seconds with a button held over the
window (frames keep to the refresh), then over N seconds idle once the
trails have faded, and its peak resident memory. With --screensaver: the
program as `--root` on a 1920 x 1080 Xvfb (the frame at scale 5), its CPU
share over N seconds and its peak resident memory.

The first frame: on X11, until the window is mapped and can be read back
(polled); on Wayland, until the program hands the compositor its first
321 x 200 buffer, from the program's own Wayland log (WAYLAND_DEBUG=client,
whose clock is the wall clock's microseconds modulo 2^32, in milliseconds).
"""

import argparse
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import black_block  # noqa: E402
from xsession import Program, WestonServer, XServer, wait_for  # noqa: E402


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status(pid, field):
    with open("/proc/%d/status" % pid) as text:
        for line in text:
            if line.startswith(field + ":"):
                return line.split()[1]
    return None


def first_buffer_ms(log):
    """The Wayland log's time of the first attach of a content-sized buffer."""
    content = set()
    for line in log.splitlines():
        made = re.search(r"create_buffer\(new id wl_buffer@(\d+), \d+, 321, 200,", line)
        if made:
            content.add(made.group(1))
        attached = re.match(r"\[\s*(\d+\.\d+)\]\s+-> wl_surface@\d+\.attach\(wl_buffer@(\d+)",
                            line)
        if attached and attached.group(2) in content:
            return float(attached.group(1))
    return None


def cpu_share(pid, seconds):
    before, at = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / (time.monotonic() - at)


def screensaver(arguments):
    server = XServer(1920, 1080)
    program = None
    try:
        program = Program(server, arguments.program, args=["--root", "--seed", "1"])
        time.sleep(2)
        share = cpu_share(program.process.pid, arguments.seconds)
        print("screensaver at 1920 x 1080: CPU %.1f %% of one core, peak RSS %s kB" % (
            share * 100, status(program.process.pid, "VmHWM")))
    finally:
        if program is not None:
            program.close()
        server.close()
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--desktop", choices=("x11", "wayland"), default="x11")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--screensaver", action="store_true")
    arguments = parser.parse_args()
    if arguments.screensaver:
        return screensaver(arguments)
    server = XServer() if arguments.desktop == "x11" else WestonServer()
    program = None
    try:
        started = time.monotonic()
        if arguments.desktop == "x11":
            program = Program(server, arguments.program)
            window = program.window()
            program.snapshot(window)
            x, y = window.x, window.y
            first = time.monotonic() - started
        else:
            wall = int(time.time() * 1e6) % 2**32 / 1000
            program = Program(server, arguments.program, env={"WAYLAND_DEBUG": "client"})
            x, y = wait_for(lambda: black_block(server.screen()), "the window", bound=60)
            first = (first_buffer_ms(program.output()) - wall) % (2**32 / 1000) / 1000
        server.pointer("mousemove", x + 160, y + 100, "mousedown", 1)
        time.sleep(1)
        before, at = cpu_seconds(program.process.pid), time.monotonic()
        time.sleep(arguments.seconds)
        share = (cpu_seconds(program.process.pid) - before) / (time.monotonic() - at)
        server.pointer("mouseup", 1)
        # The last particles leave and the trails fade within a few seconds.
        time.sleep(8)
        idle = cpu_share(program.process.pid, arguments.seconds)
        print("%s: first frame %.0f ms, CPU %.1f %% of one core with a button held, "
              "%.2f %% idle, peak RSS %s kB, %s threads" % (
                  arguments.desktop, first * 1000, share * 100, idle * 100,
                  status(program.process.pid, "VmHWM"), status(program.process.pid, "Threads")))
    finally:
        if program is not None:
            program.close()
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
