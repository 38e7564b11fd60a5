#!/usr/bin/env python3
"""The desktop program against its floors, side by side, on X11 and Wayland.

    bench/desktop_floors.py [--build build/release] [--program PATH] [--runs 3] [--seconds 10]
                            [--renderer] [--syscalls]

Starts, at the same time and each on a display of its own (an Xvfb, or
weston's X11 backend with pixman over an Xvfb, as the end-to-end tests run
them), the program and the least a client can do in its place:

  drawing   `smirrel --demo --seed 1` against, on X11, SDL's window
            framebuffer (bench/floors/sdl_framebuffer_floor.cpp: a new frame
            every 1/60 s through SDL_UpdateWindowSurface) and, on Wayland, a
            bare xdg-shell client that shows a new wl_shm buffer at every
            frame callback (bench/floors/wayland_shm_floor.cpp), and SDL's
            framebuffer there too (which SDL puts through OpenGL);
  idle      `smirrel` with nothing drawn against a window that waits in
            SDL_WaitEvent (bench/floors/sdl_idle_floor.cpp).

After a few seconds to settle, it takes each client's CPU time over the same
--seconds (of all its threads, from the scheduler's statistics) and, at the end, its peak
resident memory and whether it has a GL rasterizer loaded (Mesa's DRI
drivers, LLVM), and of the program's main thread (the display's event
loop) its own share and how often it woke. Every run starts everything
anew; it prints each client's median over the runs and the medians of the
ratios taken within a run. --program measures another build of smirrel
against the same floors; --renderer adds the drawing program with its
frames through SDL's software renderer (SDL_RENDER_DRIVER=software). With
--syscalls it then counts, with strace, the reads of the X connection
(recvmsg) of the drawing program and of SDL's framebuffer floor on X11, and
how many of them found nothing to read.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from measure import status  # noqa: E402
from xsession import Program, WestonServer, XServer  # noqa: E402

SETTLE = 4.0
# What a GL rasterizer brings into a process: Mesa's DRI drivers, with
# llvmpipe's LLVM, and the GL dispatch behind EGL and GLX.
GL_LIBRARIES = re.compile(r"(_dri\.so|libLLVM|libEGL_mesa|libGLX_mesa|libgallium)")


class Client:
    def __init__(self, name, desktop, command, env=None, program=False):
        self.name = name
        self.desktop = desktop
        self.command = command
        self.env = env or {}
        self.program = program  # smirrel: its main thread is measured too
        self.cpu = []
        self.rss = []
        self.gl = []
        self.main_cpu = []
        self.main_wakes = []


def start(desktop, binary, args, env=None):
    server = XServer() if desktop == "x11" else WestonServer()
    try:
        return server, Program(server, binary, args=args, env=env)
    except BaseException:
        server.close()
        raise


def cpu_seconds(pid, tasks=None):
    """The time its threads (or those of `tasks`) have run, to the
    nanosecond (the kernel's scheduler statistics; /proc/PID/stat counts in
    clock ticks)."""
    total = 0
    for task in tasks or os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass  # ended meanwhile
    return total / 1e9


def main_thread(pid):
    """The main thread's run time and the times it went to sleep of itself."""
    with open("/proc/%d/task/%d/status" % (pid, pid)) as text:
        sleeps = next(int(line.split()[1]) for line in text
                      if line.startswith("voluntary_ctxt_switches:"))
    return cpu_seconds(pid, [str(pid)]), sleeps


def gl_loaded(pid):
    with open("/proc/%d/maps" % pid) as maps:
        return any(GL_LIBRARIES.search(line) for line in maps)


def one_run(clients, seconds):
    running = []
    try:
        for client in clients:
            running.append((client, *start(client.desktop, *client.command, env=client.env)))
        time.sleep(SETTLE)
        for client, _, program in running:
            if program.process.poll() is not None:
                raise RuntimeError("%s on %s ended (status %d):\n%s" % (
                    client.name, client.desktop, program.process.returncode, program.output()))
        before = [cpu_seconds(program.process.pid) for _, _, program in running]
        main_before = [main_thread(program.process.pid) for _, _, program in running]
        at = time.monotonic()
        time.sleep(seconds)
        after = [cpu_seconds(program.process.pid) for _, _, program in running]
        main_after = [main_thread(program.process.pid) for _, _, program in running]
        elapsed = time.monotonic() - at
        for (client, _, program), b, a, mb, ma in zip(running, before, after, main_before,
                                                     main_after):
            client.cpu.append((a - b) / elapsed * 100)
            client.main_cpu.append((ma[0] - mb[0]) / elapsed * 100)
            client.main_wakes.append((ma[1] - mb[1]) / elapsed)
            client.rss.append(int(status(program.process.pid, "VmHWM")) / 1024)
            client.gl.append(gl_loaded(program.process.pid))
    finally:
        for _, server, program in running:
            program.close()
            server.close()


def syscalls(desktop, binary, args, seconds):
    """recvmsg calls a second on the X connection, and the share that failed."""
    server, program = start(desktop, binary, args)
    try:
        time.sleep(SETTLE)
        with tempfile.NamedTemporaryFile(prefix="smirrel-strace-") as summary:
            subprocess.run(["timeout", "-s", "INT", str(seconds), "strace", "-f", "-c",
                            "-e", "trace=recvmsg,poll,ppoll,writev", "-o", summary.name,
                            "-p", str(program.process.pid)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            text = open(summary.name).read()
    finally:
        program.close()
        server.close()
    counts = {}
    for line in text.splitlines():
        fields = line.split()
        if fields and fields[-1] in ("recvmsg", "poll", "ppoll", "writev"):
            errors = int(fields[4]) if len(fields) == 6 else 0
            counts[fields[-1]] = (int(fields[3]), errors)
    return counts


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    parser.add_argument("--program", help="the smirrel to measure (default: the build's)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--renderer", action="store_true")
    parser.add_argument("--syscalls", action="store_true")
    arguments = parser.parse_args()
    program = arguments.program or os.path.join(arguments.build, "app", "smirrel")
    floors = os.path.join(arguments.build, "bench", "floors")
    demo = (program, ["--demo", "--seed", "1"])
    framebuffer = (os.path.join(floors, "sdl_framebuffer_floor"), [])
    shm = (os.path.join(floors, "wayland_shm_floor"), [])
    waiting = (os.path.join(floors, "sdl_idle_floor"), [])
    for binary, _ in (demo, framebuffer, shm, waiting):
        if not os.access(binary, os.X_OK):
            sys.exit("%s: not built (cmake --build --preset release)" % binary)

    clients = {
        "x11 demo": Client("smirrel --demo --seed 1", "x11", demo, program=True),
        "x11 framebuffer": Client("SDL's window framebuffer", "x11", framebuffer),
        "x11 idle": Client("smirrel, idle", "x11", (program, []), program=True),
        "x11 waiting": Client("SDL_WaitEvent", "x11", waiting),
        "wayland demo": Client("smirrel --demo --seed 1", "wayland", demo, program=True),
        "wayland shm": Client("bare xdg-shell wl_shm client", "wayland", shm),
        "wayland framebuffer": Client("SDL's window framebuffer (GL)", "wayland", framebuffer),
        "wayland idle": Client("smirrel, idle", "wayland", (program, []), program=True),
        "wayland waiting": Client("SDL_WaitEvent", "wayland", waiting),
    }
    if arguments.renderer:
        for desktop in ("x11", "wayland"):
            clients[desktop + " renderer"] = Client(
                "smirrel --demo, SDL's renderer", desktop, demo,
                env={"SDL_RENDER_DRIVER": "software"}, program=True)
    for run in range(arguments.runs):
        print("run %d of %d..." % (run + 1, arguments.runs), file=sys.stderr, flush=True)
        one_run(list(clients.values()), arguments.seconds)

    print("%d runs of %.0f s, all clients side by side, each on a display of its own" % (
        arguments.runs, arguments.seconds))
    print("%-8s %-32s %22s %12s %5s" % ("desktop", "client", "CPU, % of a core",
                                        "peak RSS", "GL"))
    for client in clients.values():
        print("%-8s %-32s %8.2f (%5.2f-%5.2f) %9.1f MB %5s" % (
            client.desktop, client.name, median(client.cpu), min(client.cpu), max(client.cpu),
            max(client.rss), "yes" if any(client.gl) else "no"))
    print("the program's main thread (its display's event loop):")
    for client in clients.values():
        if client.program:
            print("  %-8s %-32s %5.2f %% of a core, %5.0f wake-ups a second" % (
                client.desktop, client.name, median(client.main_cpu),
                median(client.main_wakes)))

    def ratio(over, under):
        return median([a / b if b > 0 else float("inf")
                       for a, b in zip(clients[over].cpu, clients[under].cpu)])

    print("ratios (medians of the runs' own ratios):")
    print("  smirrel --demo, Wayland / X11:                  %.2f" % ratio(
        "wayland demo", "x11 demo"))
    print("  smirrel --demo / SDL's framebuffer, X11:        %.2f" % ratio(
        "x11 demo", "x11 framebuffer"))
    print("  smirrel --demo / bare wl_shm client, Wayland:   %.2f" % ratio(
        "wayland demo", "wayland shm"))
    print("  smirrel --demo / SDL's framebuffer, Wayland:    %.2f" % ratio(
        "wayland demo", "wayland framebuffer"))
    if arguments.renderer:
        for desktop in ("x11", "wayland"):
            print("  smirrel --demo, SDL's renderer / without, %-7s %.2f" % (
                desktop + ":", ratio(desktop + " renderer", desktop + " demo")))
    for desktop in ("x11", "wayland"):
        idle, floor = clients[desktop + " idle"], clients[desktop + " waiting"]
        print("  idle, %-7s smirrel %.2f %% against SDL_WaitEvent's %.2f %% of a core" % (
            desktop + ":", median(idle.cpu), median(floor.cpu)))

    if arguments.syscalls:
        seconds = max(arguments.seconds, 5)
        print("reads of the X connection on X11 over %.0f s (strace -f -c):" % seconds)
        for name, (binary, args) in (("smirrel --demo --seed 1", demo),
                                     ("SDL's window framebuffer", framebuffer)):
            counts = syscalls("x11", binary, args, seconds)
            calls, failed = counts.get("recvmsg", (0, 0))
            polls = counts.get("poll", (0, 0))[0] + counts.get("ppoll", (0, 0))[0]
            print("  %-26s recvmsg %6.0f a second (%3.0f %% found nothing), poll %5.0f a second, "
                  "writev %5.0f a second" % (
                      name, calls / seconds, 100 * failed / calls if calls else 0,
                      polls / seconds, counts.get("writev", (0, 0))[0] / seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
