#!/usr/bin/env python3
"""How soon Ctrl+C closes an idle window.

    measure_interrupt.py --program PATH [--desktop x11|wayland] [--runs N]

On a private Xvfb (x11) or weston over one (wayland), as the end-to-end
tests run it: the program is started with a recording, left until it shows
no more frames (its main thread asleep), and sent SIGINT, once to the
process and once by way of its render thread (which the kernel then hands
it to). Prints the median, over N runs each, of the time from the signal
until the window has closed (the recording's "# closed" line is written),
until the alert's process has started (zenity on Wayland, the message
box's forked copy of the program on X11) and until the alert is on the
screen.
"""

import argparse
import os
import shutil
import signal
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e import black_block, dialog_buttons  # noqa: E402
from xsession import (Program, WestonServer, XServer, presents_settled,  # noqa: E402
                      wait_for)


def alert_shows(server, wayland):
    if wayland:
        return len(dialog_buttons(server.screen())) == 2
    # The message box: the one window without a class.
    return any(klass == "" and server.viewable(wid) for wid, _, klass, *_ in server.tree())


def children(pid):
    """The processes that `pid`'s threads started."""
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as text:
                found += text.read().split()
        except OSError:
            pass
    return found


def one_run(arguments, through):
    folder = tempfile.mkdtemp(prefix="smirrel-interrupt-")
    wayland = arguments.desktop == "wayland"
    server = WestonServer() if wayland else XServer()
    program = None
    try:
        recording = os.path.join(folder, "session.txt")
        count = os.path.join(folder, "presents")
        program = Program(server, arguments.program,
                          env={"SMIRREL_RECORD": recording, "SMIRREL_COUNT_PRESENTS": count})
        if wayland:
            wait_for(lambda: black_block(server.screen()), "the window")
        else:
            program.window()
        presents_settled(count)
        sent = time.monotonic()
        if through:
            program.signal_through(signal.SIGINT, "BlurView")
        else:
            program.process.send_signal(signal.SIGINT)

        # Looked for more often than wait_for() looks.
        while True:
            with open(recording) as text:
                if "# closed" in text.read():
                    break
            if time.monotonic() - sent > 30:
                raise AssertionError("the window did not close")
            time.sleep(0.002)
        closing = time.monotonic() - sent
        # The alert's own process (zenity, or the message box's forked copy
        # of the program) starts, then shows the alert.
        while not children(program.process.pid):
            if time.monotonic() - sent > 30:
                raise AssertionError("no alert was started")
            time.sleep(0.002)
        starting = time.monotonic() - sent
        wait_for(lambda: alert_shows(server, wayland), "the alert", bound=30)
        return closing, starting, time.monotonic() - sent
    finally:
        if program is not None:
            program.close()
        server.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--desktop", choices=("x11", "wayland"), default="x11")
    parser.add_argument("--runs", type=int, default=5)
    arguments = parser.parse_args()
    for through, name in ((False, "SIGINT to the process"),
                          (True, "SIGINT by way of the render thread")):
        runs = [one_run(arguments, through) for _ in range(arguments.runs)]
        print("%s, %s, idle window: closed after %.0f ms, the alert's process started "
              "after %.0f ms, the alert on the screen after %.0f ms (medians of %d)" % (
                  arguments.desktop, name, statistics.median(r[0] for r in runs) * 1000,
                  statistics.median(r[1] for r in runs) * 1000,
                  statistics.median(r[2] for r in runs) * 1000, len(runs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
