#!/usr/bin/env python3
"""Makes docs/screenshot.png: the program mid-burst on a private Xvfb.

    tests/e2e/screenshot.py [--program build/release/app/smirrel] [--out docs/screenshot.png]

Needs what the end-to-end tests need: Xvfb, xdotool, x11-utils, imagemagick.
"""

import argparse
import math
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import Program, XServer, missing_tools, wait_for  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "release", "app",
                                                          "smirrel"))
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "screenshot.png"))
    arguments = parser.parse_args()
    missing = missing_tools()
    if missing:
        sys.exit("missing tools: " + ", ".join(missing))

    server = XServer()
    program = Program(server, arguments.program)
    try:
        window = program.window()
        # A sweep along an arc, the button held, pausing until each point
        # shows, so that the trails have time to grow.
        points = [(int(160 + 90 * math.cos(a / 10.0)), int(120 - 60 * math.sin(a / 10.0)))
                  for a in range(0, 32, 2)]
        server.pointer("mousemove", window.x + points[0][0], window.y + points[0][1],
                       "mousedown", 1)
        for x, y in points[1:]:
            server.pointer("mousemove", window.x + x, window.y + y)
            wait_for(lambda: max(program.snapshot(window).pixel(x, y)) > 0,
                     "particles at (%d, %d)" % (x, y))
        os.makedirs(os.path.dirname(arguments.out), exist_ok=True)
        subprocess.run(["import", "-window", window.id, arguments.out], env=server.env(),
                       check=True)
        server.pointer("mouseup", 1)
        print(arguments.out)
    finally:
        program.close()
        server.close()


if __name__ == "__main__":
    main()
