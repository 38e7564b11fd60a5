"""Smirrel on its own: arguments, keys, signals, the idle window, the demo
and the screensaver (--root, --window-id, and under a real xscreensaver)."""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from xsession import (BOUND, Through, action_name, presents_settled, presents_shown,
                      session_left, session_processes, settled_screenshot, verify_recording,
                      wait_for)

# The frame: 321 x 200 window content, drawn at the largest whole-number
# scale that fits, centred on black.
FRAME = (321, 200)


def placement(width, height):
    """The frame's scale and upper-left corner in a width x height window."""
    factor = max(1, min(width // FRAME[0], height // FRAME[1]))
    return factor, (width - FRAME[0] * factor) // 2, (height - FRAME[1] * factor) // 2


def bright_box(image, threshold=48):
    """(left, top, right, bottom) of the pixels brighter than `threshold`,
    both edges included, or None."""
    # A byte a channel: 1 where it is brighter, found a row at a time.
    mask = image.data.translate(bytes(1 if b > threshold else 0 for b in range(256)))
    row_bytes = image.width * 3
    box = None
    for y in range(image.height):
        row = mask[y * row_bytes:(y + 1) * row_bytes]
        first = row.find(1)
        if first < 0:
            continue
        x0, x1 = first // 3, row.rfind(1) // 3
        box = (x0, y, x1, y) if box is None else \
            (min(box[0], x0), box[1], max(box[2], x1), y)
    return box


class ForeignWindow:
    """A plain window that the test makes, as a screensaver makes one."""

    def __init__(self, display, width, height):
        self.xlib = xlib = ctypes.CDLL("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
        xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                             ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                             ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        for name in ("XMapWindow", "XDestroyWindow"):
            getattr(xlib, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.connection = xlib.XOpenDisplay(display.encode())
        if not self.connection:
            raise RuntimeError("cannot reach the X server %s" % display)
        root = xlib.XDefaultRootWindow(self.connection)
        self.id = xlib.XCreateSimpleWindow(self.connection, root, 0, 0, width, height, 0, 0, 0)
        self.width, self.height = width, height
        xlib.XMapWindow(self.connection, self.id)
        xlib.XSync(self.connection, 0)

    def destroy(self):
        self.xlib.XDestroyWindow(self.connection, self.id)
        self.xlib.XSync(self.connection, 0)

    def close(self):
        if self.connection:
            self.xlib.XCloseDisplay(self.connection)
            self.connection = None


class DrawnFrame:
    """For a session: the screensaver's frame as it shows."""

    def drawn_in(self, program, pid, wid, width, height):
        """Waits for the ghost's particles in the window that the process
        `pid` of `program` draws in, and checks on the settled screen that
        they lie in the frame, at its scale, centred. The screenshot."""
        factor, left, top = placement(width, height)

        def capture():
            return self.server.screenshot(wid, width, height)

        def drawn():
            program._check_running("the screensaver's drawing")
            image = capture()
            if not (image and bright_box(image)):
                return None
            image = settled_screenshot(capture, pid, "window %s" % wid)
            return image if bright_box(image) else None
        image = wait_for(drawn, "particles in window %s" % wid)
        # Still the program that drew them: nothing else drew there since.
        program._check_running("the screensaver's drawing")
        assert_drawn_in_frame(self, image, factor, left, top)
        return image


def standalone_tests(session, options):
    """The test cases, on the harness's session class and options."""

    class ArgumentTest(session):
        # (arguments, environment, status, what standard output matches,
        # what the one line of standard error matches)
        ROWS = [
            (["--help"], {}, 0, r"^Usage: smirrel \[OPTION\]\.\.\. \[SESSION\]\n(.*\n)*.*--demo", None),
            (["--version"], {}, 0, r"^smirrel \d+\.\d+\.\d+\n$", None),
            (["--bogus"], {}, 2, r"^$", r"'--bogus'.*smirrel --help"),
            (["play"], {}, 2, r"^$", r"^smirrel: cannot read play: No such file or directory$"),
            (["--demo", "--demo"], {}, 2, r"^$", r"--demo given twice"),
            (["--seed", "5"], {}, 2, r"^$", r"--seed goes with"),
            (["--demo", "--seed"], {}, 2, r"^$", r"--seed needs"),
            (["--demo", "--seed", "-1"], {}, 2, r"^$", r"--seed needs"),
            (["--demo", "--seed", "4294967296"], {}, 2, r"^$", r"--seed needs"),
            (["--window-id"], {}, 2, r"^$", r"--window-id needs"),
            (["--window-id", "0x12zz"], {}, 2, r"^$", r"--window-id needs"),
            (["--root", "--window-id", "0x200001"], {}, 2, r"^$", r"exclude each other"),
            (["--root"], {"XSCREENSAVER_WINDOW": "junk"}, 2, r"^$", r"XSCREENSAVER_WINDOW.*'junk'"),
        ]

        def test_arguments(self):
            # A run that ends at its arguments opens and writes nothing: a
            # recording asked for stays as it was.
            folder = tempfile.mkdtemp(prefix="smirrel-arguments-")
            self.addCleanup(shutil.rmtree, folder)
            recording = os.path.join(folder, "kept.txt")
            kept = "# an earlier session\nframes 3\n"
            with open(recording, "w") as f:
                f.write(kept)
            for args, settings, status, out, err in self.ROWS:
                with self.subTest(args=args, env=settings):
                    # No desktop at all: what the arguments say comes before
                    # any window, and before the display's own complaint.
                    env = self.server.env()
                    env.pop("DISPLAY")
                    env["SMIRREL_RECORD"] = recording
                    env.update(settings)
                    result = subprocess.run([options.program, *args], env=env,
                                            capture_output=True, text=True, timeout=BOUND,
                                            stdin=subprocess.DEVNULL)
                    with open(recording) as f:
                        self.assertEqual(f.read(), kept)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertRegex(result.stdout, out)
                    if err is None:
                        self.assertEqual(result.stderr, "")
                    else:
                        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                        self.assertRegex(result.stderr, err)

        def test_replay_tool_version(self):
            if not options.replay:
                self.skipTest("no --replay given")
            result = subprocess.run([options.replay, "--version"], capture_output=True,
                                    text=True, timeout=BOUND, stdin=subprocess.DEVNULL)
            self.assertEqual((result.returncode, result.stderr), (0, ""))
            self.assertRegex(result.stdout, r"^smirrel-replay \d+\.\d+\.\d+\n$")

    class KeySignalTest(session):
        # (what is done, in which state, the outcome). "idle": nothing has
        # moved since the window opened and the program shows no more
        # frames, its main thread asleep. Through(SIGINT, "BlurView"): the
        # signal as the kernel may hand it to a thread other than the main
        # one, here the render thread.
        ROWS = [
            ("Escape", "play", "alert"),
            ("q", "play", "alert"),
            ("ctrl+w", "play", "alert"),
            (signal.SIGINT, "play", "alert"),
            (signal.SIGINT, "idle", "alert"),
            (Through(signal.SIGINT, "BlurView"), "idle", "alert"),
            (Through(signal.SIGINT, "BlurView"), "play", "alert"),
            ((signal.SIGINT, signal.SIGINT), "play", -signal.SIGINT),
            (signal.SIGTERM, "play", 0),
            (signal.SIGHUP, "play", 0),
            ("Escape", "alert up", "answered"),
            (signal.SIGINT, "alert up", -signal.SIGINT),
            (signal.SIGTERM, "alert up", 0),
            (signal.SIGHUP, "alert up", 0),
        ]

        def test_keys_and_signals(self):
            folder = tempfile.mkdtemp(prefix="smirrel-keys-")
            self.addCleanup(shutil.rmtree, folder)
            count_file = os.path.join(folder, "presents")
            for action, state, outcome in self.ROWS:
                with self.subTest(action=action_name(action), state=state), \
                        self.start(env={"SMIRREL_COUNT_PRESENTS": count_file}) as program:
                    try:
                        window = program.window()
                        held = state != "idle"
                        if state == "idle":
                            presents_settled(count_file)
                        else:
                            self.press_along(window, [(120, 90), (140, 100)])
                            self.white_at(program, window, (140, 100))
                        if state == "alert up":
                            program.close_box(window, options.close_window)
                            alert, _, _ = program.alert()
                            self.server.pointer("mouseup", 1)
                        self.act(program, window if state != "alert up" else alert, action)
                        if outcome == "alert":
                            self.answer_alert(program, 1, held=held)
                            self.assert_ends_without_browser(program)
                        elif outcome == "answered":
                            self.assert_ends_without_browser(program)
                        else:
                            self.assertEqual(program.wait_exit(), outcome, program.output())
                            self.assertEqual(program.output(), "")
                            self.assertEqual(program.launches(), [])
                        self.assertEqual(session_left(program.process.pid), [])
                    finally:
                        # Let go, also after a failed row: the next row
                        # starts with the button up.
                        self.server.pointer("mouseup", 1)

        def test_sigterm_leaves_the_recording_whole(self):
            folder = tempfile.mkdtemp(prefix="smirrel-term-")
            self.addCleanup(shutil.rmtree, folder)
            recording = os.path.join(folder, "session.txt")
            with self.start(env={"SMIRREL_RECORD": recording}) as program:
                window = program.window()
                self.press_along(window, [(120, 90), (140, 100)])
                self.white_at(program, window, (140, 100))
                program.process.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait_exit(), 0, program.output())
                self.assertEqual(program.output(), "")
                self.server.pointer("mouseup", 1)
            with open(recording) as text:
                lines = text.read().splitlines()
            # The frames since the last line, the last one's check, then the
            # end said.
            self.assertRegex(lines[-3], r"^frames \d+$")
            self.assertRegex(lines[-2], r"^# shown [0-9a-f]{16}$")
            self.assertEqual(lines[-1], "# the program ended before its window closed")
            verify_recording(self, options.replay, recording)

        def act(self, program, window, action):
            if isinstance(action, str):
                self.server.focus(window.id)
                self.server.key(action)
            elif isinstance(action, Through):
                program.signal_through(action.number, action.thread)
            elif isinstance(action, tuple):
                # The second once the first has closed the window: signals
                # sent together may arrive as one.
                program.process.send_signal(action[0])
                wait_for(lambda: not any(self.server.viewable(w[0])
                                         for w in program.main_windows()),
                         "the window to close")
                program.process.send_signal(action[1])
            else:
                program.process.send_signal(action)

        def test_f11_toggles_full_screen_at_a_whole_scale(self):
            with self.start() as program:
                window = program.window()
                screen_w, screen_h = self.server.width, self.server.height
                factor, left, top = placement(screen_w, screen_h)
                self.server.focus(window.id)
                self.server.key("F11")
                wait_for(lambda: self.server.position(window.id) == (0, 0), "full screen")
                full = program.window()
                self.assertEqual((full.width, full.height), (screen_w, screen_h))
                # The pointer lands where the frame shows it: frame (200, 100).
                point = (left + 200 * factor, top + 100 * factor)
                self.server.pointer("mousemove", *point, "mousedown", 1,
                                    "mousemove", point[0] + 3, point[1])
                image = self.white_at(program, full, point)
                assert_drawn_in_frame(self, image, factor, left, top)
                self.server.pointer("mouseup", 1)
                self.server.key("F11")
                wait_for(lambda: self.server.position(window.id) == (100, 100), "a window again")
                back = program.window()
                self.assertEqual((back.width, back.height), FRAME)
                self.close_with_escape(program)

    class IdleTest(session):
        REFRESH_HZ = 60  # Xvfb's, as the display reads it

        def test_an_unchanged_frame_is_not_shown_again(self):
            folder = tempfile.mkdtemp(prefix="smirrel-idle-")
            self.addCleanup(shutil.rmtree, folder)
            count_file = os.path.join(folder, "presents")
            recording = os.path.join(folder, "session.txt")
            with self.start(env={"SMIRREL_COUNT_PRESENTS": count_file,
                                 "SMIRREL_RECORD": recording}) as program:
                window = program.window()

                idle = presents_settled(count_file, "the presents to stop while idle")
                self.assertLessEqual(idle, 3, "a black window shown %d times" % idle)
                # A stroke shows, the trails fade and the presents stop again;
                # the first press after that shows too.
                self.press_along(window, [(120, 90), (140, 100)])
                self.white_at(program, window, (140, 100))
                self.server.pointer("mouseup", 1)
                released = time.monotonic()
                idle = presents_settled(count_file, "the presents to stop once the trails faded")
                pressed = time.monotonic()
                self.press_along(window, [(200, 60), (220, 70)])
                self.white_at(program, window, (220, 70))
                self.assertGreater(presents_shown(count_file), idle)
                self.server.pointer("mouseup", 1)
                self.close_and_answer(program, window, 1)
                self.assert_ends_without_browser(program)
            # Frames went on being counted at the refresh while nothing was
            # shown: as many between the release and the next press as
            # refreshes passed (none more; a few fewer if the machine lags).
            with open(recording) as text:
                lines = text.read().splitlines()
            up = next(i for i, line in enumerate(lines) if line.startswith("up "))
            down = next(i for i in range(up, len(lines)) if lines[i].startswith("down "))
            counted = sum(int(line.split()[1]) for line in lines[up:down]
                          if line.startswith("frames "))
            refreshes = (pressed - released) * self.REFRESH_HZ
            self.assertLessEqual(counted, refreshes + 3)
            self.assertGreaterEqual(counted, refreshes * 0.8)
            # The recording replays to the frames the window showed.
            verify_recording(self, options.replay, recording)

    class DemoTest(session):
        def demo(self, seed):
            """The program with the ghost drawing, recorded; the recording's
            path."""
            folder = tempfile.mkdtemp(prefix="smirrel-demo-")
            self.addCleanup(shutil.rmtree, folder)
            recording = os.path.join(folder, "demo.txt")
            program = self.start(args=["--demo", "--seed", str(seed)],
                                 env={"SMIRREL_RECORD": recording})
            return program, recording

        def test_the_ghost_draws_until_the_window_is_closed(self):
            program, recording = self.demo(3)
            with program:
                window = program.window()
                wait_for(lambda: bright_box(program.snapshot(window)) is not None,
                         "the ghost to draw")
                self.close_with_escape(program, window)
            events = pointer_events(recording)
            self.assertIn("down", [what for what, _ in events])
            # Within the window's content, 321 x 200.
            for what, (x, y) in events:
                self.assertTrue(0 <= x < 321 and 0 <= y < 200, "%s at (%g, %g)" % (what, x, y))
            verify_recording(self, options.replay, recording)

        def test_a_press_of_ones_own_takes_over_from_the_ghost(self):
            program, recording = self.demo(6)
            path = [(40, 40), (60, 50), (80, 60)]
            with program:
                window = program.window()
                wait_for(lambda: bright_box(program.snapshot(window)) is not None,
                         "the ghost to draw")
                # Until the press, the person's moves are not the program's.
                self.press_along(window, path)
                try:
                    self.white_at(program, window, path[-1])
                finally:
                    self.server.pointer("mouseup", 1)

                def taken_over():
                    events = pointer_events(recording)
                    ours = [i for i, event in enumerate(events) if event == ("down", path[0])]
                    return (events, ours[0]) if ours else None
                events, pressed = wait_for(taken_over, "the press in the recording")
                # The ghost lets go first, if it held the button.
                self.assertNotEqual(events[pressed - 1][0], "down", events)
                # Longer than the ghost's longest pause (420 frames): were it
                # still there, it would have moved again.
                wait_for(lambda: frames_after(recording, ("up", path[-1])) >= 600,
                         "600 frames after the release")
                self.close_with_escape(program, window)
            # From the press on, only the person: their path, and nothing
            # after they let go.
            events = pointer_events(recording)
            self.assertEqual(events[pressed:], [("down", path[0]), ("move", path[1]),
                                                ("move", path[2]), ("up", path[2])], events)
            verify_recording(self, options.replay, recording)

    class ScreensaverTest(DrawnFrame, session):
        def test_in_a_window_made_by_another_program(self):
            window = ForeignWindow(self.server.display, 700, 450)
            self.addCleanup(window.close)
            with self.start(args=["--window-id", hex(window.id), "--seed", "4"]) as program:
                self.drawn_in(program, program.process.pid, hex(window.id), window.width,
                              window.height)
                self.assertEqual(program.main_windows(), [], "a window of its own")
                window.destroy()
                status = program.wait_exit()
                lines = program.output().splitlines()
                self.assertEqual(status, 1, program.output())
                self.assertEqual(lines, ["smirrel: the window %s went away" % hex(window.id)])
                self.assertEqual(session_left(program.process.pid), [])

        def test_every_frame_reaches_the_screen_whole(self):
            # Looked at while it draws, never stopped: a frame that reached
            # the screen in pieces would show two frames' squares cut
            # apart somewhere.
            with self.start(args=["--root", "--seed", "7"]) as program:
                width, height = self.server.width, self.server.height
                factor, left, top = placement(width, height)
                seen = 0
                while seen < 40:
                    program._check_running("its frames")
                    image = self.server.screenshot("root", width, height)
                    if image is not None and bright_box(image) is not None:
                        assert_drawn_in_frame(self, image, factor, left, top)
                        seen += 1

        def test_on_the_root_window_until_sigterm(self):
            with self.start(args=["--root"]) as program:
                self.drawn_in(program, program.process.pid, "root", self.server.width,
                              self.server.height)
                program.process.send_signal(signal.SIGTERM)
                self.assertEqual(program.wait_exit(), 0, program.output())
                self.assertEqual(program.output(), "")
                self.assertEqual(program.launches(), [])
                self.assertEqual(session_left(program.process.pid), [])

    class XScreensaverTest(DrawnFrame, session):
        """Debian's xscreensaver starts Smirrel in its window and ends it."""

        def test_started_and_stopped_by_xscreensaver(self):
            if shutil.which("xscreensaver") is None:
                self.fail("missing tools: xscreensaver (Debian's xscreensaver)")
            home = tempfile.mkdtemp(prefix="smirrel-xss-")
            self.addCleanup(shutil.rmtree, home, True)
            # A copy of the program that any user may run, on PATH as
            # `smirrel`, as the package puts it where the hacks are.
            bin_dir = os.path.join(home, "bin")
            os.mkdir(bin_dir)
            shutil.copy(options.program, os.path.join(bin_dir, "smirrel"))
            with open(os.path.join(home, ".xscreensaver"), "w") as settings:
                settings.write("mode: one\nselected: 0\nlock: False\nsplash: False\n"
                               "fade: False\nunfade: False\ntimeout: 0:30:00\n"
                               "programs: smirrel --root --seed 5 \\n\n")
            user = []
            if os.geteuid() == 0:
                # xscreensaver runs no hacks as root.
                for path in (home, bin_dir, os.path.join(home, ".xscreensaver"),
                             os.path.join(bin_dir, "smirrel")):
                    os.chown(path, 65534, 65534)
                os.chmod(home, 0o755)
                user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            env = self.server.env()
            env.update(HOME=home, PATH=bin_dir + os.pathsep + env.get("PATH", ""))
            tsan = env.get("TSAN_OPTIONS", "")
            env["TSAN_OPTIONS"] = (tsan + ":" if tsan else "") + "suppressions=" + \
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "tsan.supp")
            log = open(os.path.join(home, "xscreensaver.log"), "w+")
            self.addCleanup(log.close)
            # Verbose: the log then says how each program it started ended.
            daemon = subprocess.Popen(user + ["xscreensaver", "--no-splash", "--verbose"], env=env,
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                      start_new_session=True)

            def end_daemon():
                if daemon.poll() is None:
                    os.killpg(daemon.pid, signal.SIGKILL)
                    daemon.wait()
            self.addCleanup(end_daemon)

            def hacks():
                return [pid for pid in session_processes(daemon.pid)
                        if _name(pid) == "smirrel"]

            def command(word):
                return subprocess.run(user + ["xscreensaver-command", word], env=env,
                                      capture_output=True, text=True, timeout=BOUND)

            def said():
                """xscreensaver's log, which holds what the program said."""
                log.flush()
                log.seek(0)
                return log.read()

            def activated():
                # A first request that went through but was not answered in
                # time leaves the saver active: asked again, it says so.
                result = command("-activate")
                return result.returncode == 0 or "already active" in result.stderr
            wait_for(lambda: command("-version").returncode == 0, "xscreensaver to answer")
            wait_for(activated, "xscreensaver to blank")
            started = wait_for(hacks, "xscreensaver to start smirrel")
            self.assertEqual(len(started), 1, started)
            screen = self.server.width, self.server.height

            class Running:
                """The one program that xscreensaver started, running still.
                (When a program it started ends, xscreensaver draws why in
                red over the window: that is not the program's frame.)"""
                @staticmethod
                def _check_running(what):
                    if hacks() != started:
                        raise AssertionError("smirrel %d ended while waiting for %s:\n%s" %
                                             (started[0], what, said()))
            self.drawn_in(Running, started[0], "root", *screen)
            self.assertEqual(command("-deactivate").returncode, 0)
            wait_for(lambda: not hacks(), "smirrel to end")
            # Ended by xscreensaver alone, as a screensaver ends: quietly,
            # with status 0. (It notes the test's own stops too, and a
            # program it last saw stopped it calls "exited abnormally with
            # status 0" when its SIGTERM ends it.)
            if re.search(r"\(smirrel\) (exited abnormally with status [1-9]|unexpectedly "
                         r"terminated|died|crashed)", said()):
                self.fail("smirrel ended by itself:\n" + said())

    return [ArgumentTest, KeySignalTest, IdleTest, DemoTest, ScreensaverTest, XScreensaverTest]


def pointer_events(recording):
    """A recording's pointer events: (what, (x, y)), in their order."""
    with open(recording) as text:
        found = re.findall(r"(?m)^(move|down|up) (\S+) (\S+)$", text.read())
    return [(what, (float(x), float(y))) for what, x, y in found]


def frames_after(recording, event):
    """The frames a recording counts after the pointer event `event`
    ((what, (x, y)), its first), or 0 before it."""
    with open(recording) as text:
        lines = text.read().splitlines()
    what, (x, y) = event
    counted, seen = 0, False
    for line in lines:
        words = line.split()
        if not seen:
            seen = len(words) == 3 and words[0] == what and \
                (float(words[1]), float(words[2])) == (x, y)
        elif words[:1] == ["frames"]:
            counted += int(words[1])
    return counted


def assert_drawn_in_frame(test, image, factor, left, top):
    """What is drawn lies within the frame shown at `factor` from (left,
    top), in whole-number squares."""
    box = bright_box(image)
    test.assertGreaterEqual(box[0], left)
    test.assertGreaterEqual(box[1], top)
    test.assertLess(box[2], left + FRAME[0] * factor)
    test.assertLess(box[3], top + FRAME[1] * factor)
    assert_square_pixels(test, image, factor, left, top)


def assert_square_pixels(test, image, factor, left, top):
    """Every bright pixel is in a factor x factor square of one colour
    aligned with the frame's corner: whole-number scaling. (Compared a row
    of squares at a time; a row that differs is then looked at pixel by
    pixel, to name the first pixel that is not in its square.)"""
    box = bright_box(image)
    if box is None:
        return
    width = image.width
    x_from = left + (box[0] - left) // factor * factor
    x_to = min(width, left + (box[2] - left) // factor * factor + factor)
    for y in range(top + (box[1] - top) // factor * factor, box[3] + 1):
        origin_y = top + (y - top) // factor * factor
        origin = image.data[(origin_y * width + x_from) * 3:(origin_y * width + x_to) * 3]
        squares = b"".join(origin[i:i + 3] * factor for i in range(0, len(origin), 3 * factor))
        if image.data[(y * width + x_from) * 3:(y * width + x_to) * 3] == squares[:len(origin)]:
            continue
        for x in range(x_from, x_to):
            p = image.pixel(x, y)
            if max(p) > 48:
                corner = (left + (x - left) // factor * factor, origin_y)
                test.assertEqual(p, image.pixel(*corner),
                                 "(%d, %d) is not in a %d-pixel square" % (x, y, factor))


def _name(pid):
    try:
        with open("/proc/%d/comm" % pid) as comm:
            return comm.read().strip()
    except OSError:
        return None
