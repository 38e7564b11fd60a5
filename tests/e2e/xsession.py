"""The real program on a private X server: start, look, point, close.

Used by the end-to-end tests and the screenshot script. Python's standard
library and the X command-line tools only (Xvfb, xdotool, xwininfo, xprop,
ImageMagick's import). Every wait polls a condition against a generous
bound; nothing relies on how fast the machine is.

A check of what a frame looks like is made on a settled screen: the
program stopped (SIGSTOP), and two captures in a row the same (see
settled_screenshot). A capture of a program that goes on drawing may meet
the screen between two of its frames, or between them and another
program's drawing, and prove nothing about either.
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

# Long enough for the sanitizer builds on a loaded machine; a working
# program meets every condition in a fraction of it.
BOUND = float(os.environ.get("SMIRREL_E2E_BOUND", "120"))
POLL = 0.05

TOOLS = {
    "Xvfb": "xvfb",
    "xdotool": "xdotool",
    "xwininfo": "x11-utils",
    "xprop": "x11-utils",
    "import": "imagemagick",
    "xclip": "xclip",
    "dbus-daemon": "dbus-daemon",
}

# SDL's message box draws its buttons with this border.
ALERT_BUTTON_BORDER = (140, 135, 129)

_TREE_LINE = re.compile(
    r'^\s*(0x[0-9a-f]+) "(.*)": \((.*)\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)')


def _die_with_us():
    """For child processes: killed when the test ends, however it ends (a
    ctest time-out included), even from a session of their own."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def missing_tools():
    return ["%s (Debian package %s)" % (tool, package)
            for tool, package in TOOLS.items() if shutil.which(tool) is None]


def wait_for(condition, what, bound=None):
    """Polls `condition` until it returns something true, and returns that."""
    deadline = time.monotonic() + (BOUND if bound is None else bound)
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError("waited %.0f s in vain for %s" % (
                BOUND if bound is None else bound, what))
        time.sleep(POLL)


def presents_shown(count_file):
    """The frames the program has shown so far, as SMIRREL_COUNT_PRESENTS
    counts them in `count_file`."""
    with open(count_file) as count:
        text = count.read().strip()
    return int(text) if text else 0


def presents_settled(count_file, what="the presents to stop", looks=40):
    """The frames shown (presents_shown) once their count is unchanged over
    `looks` looks in a row (two seconds and more): the program has gone
    idle."""
    seen = []

    def settled():
        seen.append(presents_shown(count_file))
        return len(seen) > looks and len(set(seen[-looks:])) == 1
    wait_for(settled, what)
    return seen[-1]


def verify_recording(test, replay, recording):
    """Checks with the replay tool (`replay`, if given) that `recording`
    replays to the frames the window showed."""
    if not replay:
        return
    result = subprocess.run([replay, "--verify", recording], capture_output=True, text=True,
                            timeout=BOUND * 5, stdin=subprocess.DEVNULL)
    test.assertEqual(result.returncode, 0, result.stderr)


def settled_screenshot(capture, pid, what):
    """`capture()` (an Image or None) of a screen that the process `pid`
    draws on, once it is still: the process is stopped while two captures
    in a row come out the same, then goes on. So the picture is of one of
    its frames, whole, and nothing else moves on it."""
    os.kill(pid, signal.SIGSTOP)
    try:
        seen = []

        def still():
            seen[:] = [seen[-1] if seen else None, capture()]
            return seen[1] if seen[1] is not None and seen[0] is not None and \
                seen[0].data == seen[1].data else None
        return wait_for(still, "%s to stay the same twice in a row" % what)
    finally:
        os.kill(pid, signal.SIGCONT)


class Image:
    """An RGB screenshot."""

    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return self.data[at], self.data[at + 1], self.data[at + 2]

    def pixels(self):
        for y in range(self.height):
            for x in range(self.width):
                yield x, y, self.pixel(x, y)

    def column(self, x):
        return [self.pixel(x, y) for y in range(self.height)]

    def row(self, y):
        return [self.pixel(x, y) for x in range(self.width)]


class XServer:
    """An Xvfb of its own on a free display number, with no window manager."""

    def __init__(self, width=1280, height=1024):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-noreset", "-nolisten", "tcp",
             "-screen", "0", "%dx%dx24" % (width, height)],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True, preexec_fn=_die_with_us)
        os.close(write)
        number = b""
        with os.fdopen(read, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            self.process.kill()
            raise RuntimeError("Xvfb did not start: %s" % self.process.stderr.read().decode())
        self.display = ":" + number.decode().strip()
        self.width, self.height = width, height

    def env(self):
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "GDK_SCALE", "SDL_VIDEODRIVER", "SDL_RENDER_DRIVER",
                     "SMIRREL_UNPACED", "XAUTHORITY"):
            env.pop(name, None)
        env["DISPLAY"] = self.display
        return env

    def run(self, *command, check=True):
        return subprocess.run(command, env=self.env(), check=check, capture_output=True,
                              text=True).stdout

    def tree(self):
        """(id, name, class, width, height, x, y) of every top-level window."""
        windows = []
        for line in self.run("xwininfo", "-root", "-children").splitlines():
            match = _TREE_LINE.match(line)
            if match:
                wid, name, klass, w, h, x, y = match.groups()
                windows.append((wid, name, klass, int(w), int(h), int(x), int(y)))
        return windows

    def viewable(self, wid):
        info = subprocess.run(["xwininfo", "-id", wid], env=self.env(), capture_output=True,
                              text=True)
        return info.returncode == 0 and "IsViewable" in info.stdout

    def position(self, wid):
        """The window's upper-left corner on the screen, or None."""
        info = subprocess.run(["xwininfo", "-id", wid], env=self.env(), capture_output=True,
                              text=True)
        x = re.search(r"Absolute upper-left X:\s+(-?\d+)", info.stdout)
        y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", info.stdout)
        return (int(x.group(1)), int(y.group(1))) if info.returncode == 0 and x and y else None

    def window_pid(self, wid):
        text = self.run("xprop", "-id", wid, "_NET_WM_PID", check=False)
        match = re.search(r"= (\d+)", text)
        return int(match.group(1)) if match else None

    def screenshot(self, wid, width, height):
        data = subprocess.run(["import", "-window", wid, "-depth", "8", "rgb:-"],
                              env=self.env(), capture_output=True).stdout
        if len(data) != width * height * 3:
            return None
        return Image(width, height, data)

    def set_resource(self, text):
        """Sets the X resources, as xrdb would."""
        self.run("xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
                 text)

    def pointer(self, *actions):
        """xdotool's mousemove/mousedown/mouseup/click words, in one go."""
        self.run("xdotool", *[str(a) for a in actions])

    def focus(self, wid):
        # xdotool 3.2016 reports an error after focusing; the focus is set.
        self.run("xdotool", "windowfocus", wid, check=False)

    def key(self, name):
        self.run("xdotool", "key", name)

    def screen(self):
        """A screenshot of the whole screen."""
        return wait_for(lambda: self.screenshot("root", self.width, self.height),
                        "a screenshot of the screen")

    def end(self):
        """Ends the server at once, as a crash or a dropped connection would."""
        self.process.kill()
        self.process.wait()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()


class WestonServer:
    """weston with its X11 backend on an Xvfb of its own, its own runtime
    directory and socket, pixman drawing and the desktop shell. Pointer
    and keys go in through the X server; the screen is read back from it.
    (weston's headless backend has no input seat, which SDL cannot do
    without.) Its output is width x height, at `scale` X pixels to the
    output's unit (a HiDPI screen)."""

    def __init__(self, width=1024, height=768, scale=1):
        self.x = XServer()
        self.width, self.height = width, height
        self.scale = scale
        self.dir = tempfile.mkdtemp(prefix="smirrel-weston-")
        os.chmod(self.dir, 0o700)
        self.socket = "wayland-smirrel"
        env = self.x.env()
        env["XDG_RUNTIME_DIR"] = self.dir
        env["XDG_CONFIG_HOME"] = self.dir
        self.log = open(os.path.join(self.dir, "weston.log"), "w+")
        try:
            self.process = subprocess.Popen(
                ["weston", "--backend=x11-backend.so", "--use-pixman", "--no-config",
                 "--socket=" + self.socket, "--idle-time=0",
                 "--width=%d" % width, "--height=%d" % height, "--scale=%d" % scale],
                env=env, stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL,
                start_new_session=True, preexec_fn=_die_with_us)
            wait_for(self._ready, "weston to start")
            # weston's X11 backend follows the pointer by its moves from
            # where it last entered the output's window. The pointer starts
            # inside that window, and when the window's first enter is lost
            # the first click lands near the screen's corner (the panel's
            # terminal launcher). Leaving and entering again sets it.
            self.x.pointer("mousemove", width * scale + 10, height * scale + 10)
            self.x.pointer("mousemove", width * scale // 2, height * scale // 2)
        except BaseException:
            self.close()
            raise

    def _ready(self):
        if self.process.poll() is not None:
            raise RuntimeError("weston ended at start:\n" + self.output())
        # The desktop shell draws the panel once it runs: then windows can open.
        if not os.path.exists(os.path.join(self.dir, self.socket)):
            return False
        image = self.x.screenshot("root", self.x.width, self.x.height)
        return image is not None and image.pixel(self.width // 2, 5) != (0, 0, 0)

    def env(self):
        env = self.x.env()
        env.pop("DISPLAY")
        env["XDG_RUNTIME_DIR"] = self.dir
        env["WAYLAND_DISPLAY"] = self.socket
        return env

    def output(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()

    def screen(self):
        """weston's output, as the X server shows it."""
        return self.x.screen()

    def pointer(self, *actions):
        self.x.pointer(*actions)

    def key(self, name):
        self.x.key(name)

    def end(self):
        """Ends the compositor at once."""
        os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()

    def close(self):
        process = getattr(self, "process", None)
        if process is not None:
            try:
                # The shell and the keyboard are its children, in its group.
                os.killpg(process.pid, signal.SIGTERM)
                process.wait(timeout=10)
            except (ProcessLookupError, PermissionError):
                pass
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.log.close()
        self.x.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def session_left(session, bound=2.0):
    """The processes of the session that `session` leads still alive after
    `bound` seconds, each as "PID COMMAND": processes end asynchronously once
    their leader has gone (a sanitizer's symbolizer reads until its pipe
    closes, a child ends on its parent-death signal), so this waits for them
    a moment before it calls any of them left behind."""
    deadline = time.monotonic() + bound
    while True:
        left = session_processes(session)
        if not left or time.monotonic() > deadline:
            break
        time.sleep(POLL)
    named = []
    for pid in left:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
                named.append("%d %s" % (pid, cmdline.read().replace(b"\0", b" ").decode(
                    errors="replace").strip()))
        except OSError:
            pass  # gone meanwhile
    return named


def session_processes(session):
    """The processes still alive in the session that `session` leads."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # After the name: state, ppid, pgrp, session.
        if int(fields[3]) == session and fields[0] != "Z":
            found.append(int(entry))
    return found


class Through:
    """A signal sent by way of one of the program's threads (by its name),
    which the kernel then hands it to."""

    def __init__(self, number, thread):
        self.number, self.thread = number, thread

    def __repr__(self):
        return "%s through %s" % (self.number.name, self.thread)


def action_name(action):
    """A row's action as a test's name says it: a key, a signal, signals
    in turn."""
    if isinstance(action, str):
        return action
    if isinstance(action, Through):
        return repr(action)
    return "+".join(s.name for s in (action if isinstance(action, tuple) else [action]))


class Window:
    def __init__(self, wid, width, height, x, y):
        self.id = wid
        self.width = width
        self.height = height
        self.x = x
        self.y = y


class Program:
    """The program on an X server or a compositor, with a stand-in web
    browser on PATH that writes down each start."""

    def __init__(self, server, binary, env=None, close_at_map=None, only_stand_ins=False,
                 args=(), stdout=None, preexec=None):
        """`stdout` replaces the file that catches standard output; `preexec`
        runs in the child before the program starts."""
        self.server = server
        self.dir = tempfile.mkdtemp(prefix="smirrel-e2e-")
        self.launch_log = os.path.join(self.dir, "launches")
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        browser = os.path.join(bin_dir, "xdg-open")
        with open(browser, "w") as script:
            script.write('#!/bin/sh\n'
                         '# One line per start: the number of arguments, then each.\n'
                         'line="$#"\n'
                         'for arg in "$@"; do line="$line\t$arg"; done\n'
                         'printf "%s\\n" "$line" >> "$SMIRREL_E2E_LAUNCH_LOG"\n')
        os.chmod(browser, 0o755)
        self.env = server.env()
        # With only_stand_ins, nothing else: no message box helper either.
        self.env["PATH"] = bin_dir if only_stand_ins else \
            bin_dir + os.pathsep + self.env.get("PATH", "")
        self.env["SMIRREL_E2E_LAUNCH_LOG"] = self.launch_log
        # What ThreadSanitizer builds must not report in others' libraries.
        tsan = self.env.get("TSAN_OPTIONS", "")
        self.env["TSAN_OPTIONS"] = (tsan + ":" if tsan else "") + "suppressions=" + \
            os.path.join(os.path.dirname(os.path.abspath(__file__)), "tsan.supp")
        self.env.update(env or {})
        self.closer = None
        if close_at_map is not None:
            # Ready before the program starts, so it sees the window's map.
            self.closer = subprocess.Popen([close_at_map, "--mapped", "Smirrel"],
                                           env=self.env, stdout=subprocess.PIPE, text=True,
                                           preexec_fn=_die_with_us)
            assert self.closer.stdout.readline().strip() == "ready"
        self.stdout = open(os.path.join(self.dir, "stdout"), "w+")
        self.stderr = open(os.path.join(self.dir, "stderr"), "w+")
        # A session of its own: Ctrl+C in the test's terminal stays ours, and
        # cleaning up takes the message box's helper process too.
        def setup():
            _default_signals()
            if preexec is not None:
                preexec()
        self.process = subprocess.Popen([binary, *args], env=self.env,
                                        stdout=self.stdout if stdout is None else stdout,
                                        stderr=self.stderr, stdin=subprocess.DEVNULL,
                                        start_new_session=True, preexec_fn=setup)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def window(self):
        """Waits for the main window: "Smirrel", with a class, mapped."""
        def found():
            self._check_running("its window")
            for wid, name, klass, w, h, x, y in self.main_windows():
                if name == "Smirrel" and self.server.viewable(wid):
                    return Window(wid, w, h, x, y)
            return None
        return wait_for(found, "the program's window")

    def main_windows(self):
        """This process's windows that have a class (the program's id; the
        alert has none)."""
        return [t for t in self.server.tree() if t[2] != "" and
                self.server.window_pid(t[0]) == self.process.pid]

    def alert(self):
        """Waits for the closing alert and returns its window and the centres
        of its buttons, left to right, in screen coordinates."""
        def found():
            self._check_running("the alert")
            for wid, name, klass, w, h, x, y in self.server.tree():
                if klass == "" and self.server.viewable(wid):
                    image = self.server.screenshot(wid, w, h)
                    buttons = image and alert_buttons(image)
                    if buttons:
                        return wid, name, w, h, buttons
            return None
        wid, name, w, h, buttons = wait_for(found, "the alert and its buttons")
        # The box may be shown first and put in its place after: wait until
        # it stays where it is, and click where it is then.
        seen = []

        def settled():
            self._check_running("the alert")
            seen.append(self.server.position(wid))
            recent = seen[-3:]
            if len(recent) == 3 and recent[0] is not None and recent.count(recent[0]) == 3:
                return recent[0]
            return None
        x, y = wait_for(settled, "the alert to stay in its place")
        return Window(wid, w, h, x, y), name, [(x + bx, y + by) for bx, by in buttons]

    def snapshot(self, window):
        return wait_for(lambda: self.server.screenshot(window.id, window.width, window.height),
                        "a screenshot of the window")

    def settled_snapshot(self, window):
        """The window as one of the program's frames shows it, still."""
        self._check_running("a still window")
        return settled_screenshot(
            lambda: self.server.screenshot(window.id, window.width, window.height),
            self.process.pid, "the window")

    def signal_through(self, number, thread):
        """Sends the process signal `number` by way of its thread named
        `thread`, which the kernel then hands it to: it may hand a signal to
        any thread that takes it, and this one is not the main thread."""
        def found():
            self._check_running("its thread %r" % thread)
            for tid in os.listdir("/proc/%d/task" % self.process.pid):
                try:
                    with open("/proc/%d/task/%s/comm" % (self.process.pid, tid)) as comm:
                        if comm.read().strip() == thread:
                            return int(tid)
                except OSError:
                    pass
            return None
        os.kill(wait_for(found, "the thread %r" % thread), number)

    def close_box(self, window, close_window):
        subprocess.run([close_window, window.id], env=self.env, check=True)

    def wait_exit(self):
        try:
            return self.process.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program did not end within %.0f s" % BOUND)

    def launches(self):
        if not os.path.exists(self.launch_log):
            return []
        with open(self.launch_log) as log:
            return [line.rstrip("\n").split("\t") for line in log]

    def output(self):
        self.stderr.flush()
        self.stderr.seek(0)
        return self.stderr.read()

    def _check_running(self, what):
        if self.process.poll() is not None:
            raise AssertionError("the program ended (status %d) while waiting for %s:\n%s" % (
                self.process.returncode, what, self.output()))

    def close(self):
        for process in (self.process, self.closer):
            if process is not None and process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    process.kill()
                process.wait()
        if self.closer is not None:
            self.closer.stdout.close()
        self.stdout.close()
        self.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def _default_signals():
    # A test runner started in the background may ignore SIGINT, and the
    # program would inherit that.
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, signal.SIG_DFL)
    _die_with_us()


def alert_buttons(image):
    """Centres of the buttons of SDL's message box, left to right: each is a
    rectangle whose top and bottom edges are long runs of its border."""
    edges = {}
    for y in range(image.height):
        x = 0
        while x < image.width:
            if image.pixel(x, y) != ALERT_BUTTON_BORDER:
                x += 1
                continue
            start = x
            while x < image.width and image.pixel(x, y) == ALERT_BUTTON_BORDER:
                x += 1
            if x - start > 10:
                edges.setdefault((start, x - 1), []).append(y)
    buttons = []
    for (left, right), rows in sorted(edges.items()):
        if len(rows) >= 2 and rows[-1] - rows[0] > 5:
            buttons.append(((left + right) // 2, (rows[0] + rows[-1]) // 2))
    return buttons
