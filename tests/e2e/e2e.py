#!/usr/bin/env python3
"""The real smirrel binary on a private X server, driven as a user would.

    e2e.py --program PATH --close-window PATH --credits credits.json --app-id ID [TEST...]
    e2e.py --list

Each test starts its own Xvfb (no window manager) and its own program, and
cleans both up. Pictures are read back with ImageMagick's import; pointer
input goes through xdotool; the close box is a WM_DELETE_WINDOW message.
The Wayland tests run weston's X11 backend on such an Xvfb, with a runtime
directory and socket of their own, and use the close box that libdecor
draws.
"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xsession import (BOUND, Image, Program, Through, WestonServer, Window, XServer,  # noqa: E402
                      action_name, missing_tools, presents_settled, session_left, wait_for)
from frames_shown import frames_shown_tests  # noqa: E402
from recording import recording_tests  # noqa: E402
from sessions import session_tests  # noqa: E402
from standalone import (assert_drawn_in_frame, bright_box, placement,  # noqa: E402
                        standalone_tests)

OPTIONS = argparse.Namespace(program=None, close_window=None, credits=None, app_id=None,
                             replay=None, hold_writes=None, drop_file=None,
                             notification_service=None)

WIDTH, HEIGHT = 321, 200  # window content; the frame buffer is 320 x 200
BLACK = (0, 0, 0)

# Each press moves to the next colour scheme; in scheme s every pixel keeps
# its channels in this order, from the smallest (the blur and the white
# resting particles keep it). Red, green, blue indices.
SCHEME_ORDER = {1: (1, 2, 0), 2: (0, 1, 2), 0: (2, 1, 0)}
# Leftovers of earlier trails may break the order by this much.
SLACK = 16


def home_page():
    """The address "Other stuff" opens, as the program's credits give it."""
    with open(OPTIONS.credits) as credits:
        address = json.load(credits).get("homePage")
    if not isinstance(address, str) or not address:
        raise ValueError('%s: no "homePage"' % OPTIONS.credits)
    return address


def is_white(p):
    return min(p) >= 32


def brightest(image):
    return max(max(p) for _, _, p in image.pixels())


def near(x, y, points, reach):
    """Whether (x, y) is within `reach` of a point, taking the frame buffer's
    wrap into account: column 320 of a row is column 0 of the next."""
    return any(abs(wx - px) <= reach and abs(wy - py) <= reach
               for px, py in points for wx, wy in ((x, y), (x + 320, y - 1), (x - 320, y + 1)))


class Session(unittest.TestCase):
    """One X server per test, programs on it closed at the end."""

    def setUp(self):
        missing = missing_tools()
        if missing:
            self.fail("missing tools: " + ", ".join(missing))
        self.server = XServer()
        self.addCleanup(self.server.close)

    def start(self, env=None, close_at_map=False, **options):
        program = Program(self.server, OPTIONS.program, env=env,
                          close_at_map=OPTIONS.close_window if close_at_map else None, **options)
        self.addCleanup(program.close)
        return program

    def to_screen(self, window, x, y, scale=1):
        return window.x + x * scale, window.y + y * scale

    def press_along(self, window, points, scale=1):
        """Moves to the first point, presses, and moves through the rest."""
        first = self.to_screen(window, *points[0], scale)
        self.server.pointer("mousemove", *first, "mousedown", 1)
        for point in points[1:]:
            self.server.pointer("mousemove", *self.to_screen(window, *point, scale))

    def white_at(self, program, window, point, scale=1):
        """Waits until the resting particles show white at `point` (window
        pixels) and returns the window then, still (settled_snapshot)."""
        px, py = point[0] * scale, point[1] * scale

        def shows(image):
            return any(0 <= x < image.width and 0 <= y < image.height and
                       is_white(image.pixel(x, y))
                       for y in range(py - 3 * scale, py + 3 * scale + 1)
                       for x in range(px - 3 * scale, px + 3 * scale + 1))

        def still_shows():
            if not shows(program.snapshot(window)):
                return None
            image = program.settled_snapshot(window)
            return image if shows(image) else None
        return wait_for(still_shows, "white particles around %r" % (point,))

    def assert_frame_edges(self, image):
        """Rows 0 and 199 of the frame buffer are never drawn, and column 320
        of the window lies beyond it: all three stay black."""
        self.assertEqual(set(image.row(0)), {BLACK}, "row 0 is drawn")
        self.assertEqual(set(image.row(HEIGHT - 1)), {BLACK}, "row 199 is drawn")
        self.assertEqual(set(image.column(WIDTH - 1)), {BLACK}, "column 320 is drawn")

    def assert_scheme(self, image, scheme):
        low, middle, high = SCHEME_ORDER[scheme]
        coloured = 0
        for x, y, p in image.pixels():
            if p[low] > p[middle] + SLACK or p[middle] > p[high] + SLACK:
                self.fail("pixel (%d, %d) = %r is not of colour scheme %d" % (x, y, p, scheme))
            if p[high] - p[low] >= 64:
                coloured += 1
        self.assertGreater(coloured, 0, "no particle of colour scheme %d" % scheme)

    def wait_dark(self, program, window, check=None):
        def dark():
            image = program.snapshot(window)
            if check:
                check(image)
            return brightest(image) < SLACK
        wait_for(dark, "the trails to fade")

    def close_and_answer(self, program, window, answer, held=False):
        """Closes the window with its close box, checks the alert and answers
        it: a button index to click, or a key name."""
        program.close_box(window, OPTIONS.close_window)
        self.answer_alert(program, answer, held)

    def answer_alert(self, program, answer, held=False):
        alert, title, buttons = program.alert()
        self.assertEqual(title, "Smirrel")
        self.assertEqual(len(buttons), 2, "the alert has two buttons")
        self.assertFalse(any(self.server.viewable(w[0]) for w in program.main_windows()),
                         "the window stays open behind its alert")
        if held:
            # Let go of the button held since before the alert came.
            self.server.pointer("mouseup", 1)
        if isinstance(answer, int):
            self.server.pointer("mousemove", *buttons[answer], "click", 1)
        else:
            # What a window manager does for a new window: give it the keyboard.
            self.server.focus(alert.id)
            self.server.key(answer)

    def assert_ends_without_browser(self, program):
        self.assertEqual(program.wait_exit(), 0, program.output())
        self.assertEqual(program.launches(), [])

    def close_with_escape(self, program, window=None):
        """Escape closes the window (given the keyboard first, when named);
        the alert is answered and the program ends without a browser."""
        if window is not None:
            self.server.focus(window.id)
        self.server.key("Escape")
        self.answer_alert(program, 1)
        self.assert_ends_without_browser(program)


class WindowTest(Session):
    def test_titled_fixed_size_window_at_its_frame(self):
        program = self.start()
        window = program.window()
        self.assertEqual((window.width, window.height), (WIDTH, HEIGHT))
        self.assertEqual((window.x, window.y), (100, 100))
        props = self.server.run("xprop", "-id", window.id, "WM_NAME", "WM_CLASS",
                                "WM_NORMAL_HINTS", "_NET_WM_ICON")
        self.assertIn('WM_NAME(STRING) = "Smirrel"', props)
        self.assertIn('WM_CLASS(STRING) = "{0}", "{0}"'.format(OPTIONS.app_id), props)
        self.assertIn("Icon (64 x 64)", props)
        self.assertIn("minimum size: 321 by 200", props)
        self.assertIn("maximum size: 321 by 200", props)
        image = program.snapshot(window)
        self.assertEqual(set(image.column(WIDTH - 1)), {BLACK})
        self.assertEqual(brightest(image), 0, "the window starts black")

    def test_no_desktop_fails_with_one_line(self):
        cases = [
            ("no display at all", {}),
            ("a display nobody serves", {"DISPLAY": ":%d" % self.unused_display()}),
        ]
        for case, settings in cases:
            with self.subTest(case):
                env = self.server.env()
                env.pop("DISPLAY")
                env.update(settings)
                result = subprocess.run([OPTIONS.program], env=env, capture_output=True,
                                        text=True, timeout=BOUND, stdin=subprocess.DEVNULL)
                self.assertNotEqual(result.returncode, 0)
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn("DISPLAY", lines[0])

    def unused_display(self):
        number = 900
        while os.path.exists("/tmp/.X11-unix/X%d" % number) or \
                os.path.exists("/tmp/.X%d-lock" % number):
            number += 1
        return number


class PointerTest(Session):
    def test_each_press_streams_its_scheme_from_the_pointer_and_fades(self):
        # Press after press, each along its own path; the edge paths make
        # particles touch the rows and the column that must stay black.
        presses = [
            ("centre", [(100, 70), (130, 85), (160, 100)], None),
            ("right edge", [(300, 60), (312, 70), (319, 80)], ("column", 319)),
            ("top edge", [(60, 30), (80, 10), (100, 1)], ("row", 1)),
            ("bottom edge", [(220, 150), (240, 180), (260, 198)], ("row", 198)),
        ]
        program = self.start()
        window = program.window()
        for number, (case, path, edge) in enumerate(presses, start=1):
            with self.subTest(case):
                self.press_along(window, path)
                try:
                    image = self.white_at(program, window, path[-1])
                finally:
                    self.server.pointer("mouseup", 1)
                self.assert_frame_edges(image)
                self.assert_scheme(image, number % 3)
                for x, y, p in image.pixels():
                    if min(p) >= 64:
                        self.assertTrue(near(x, y, path, 16),
                                        "white at (%d, %d), far from the pointer" % (x, y))
                if edge:
                    line, at = edge
                    pixels = image.column(at) if line == "column" else image.row(at)
                    self.assertGreater(max(max(p) for p in pixels), 0,
                                       "nothing drawn at %s %d" % (line, at))
            with self.subTest(case + ", after release"):
                self.wait_dark(program, window, self.assert_frame_edges)

    def test_pointer_is_followed_out_of_the_window_while_held(self):
        program = self.start()
        window = program.window()
        self.press_along(window, [(160, 100), (170, 100)])
        self.white_at(program, window, (170, 100))
        # Held below the window: emission goes with the pointer, out of the
        # buffer, and what was drawn fades.
        self.server.pointer("mousemove", *self.to_screen(window, 170, 300))
        self.wait_dark(program, window)
        # Released out there: moving back in draws nothing...
        self.server.pointer("mouseup", 1)
        for point in [(60, 50), (70, 55), (80, 60)]:
            self.server.pointer("mousemove", *self.to_screen(window, *point))
            self.assertLess(brightest(program.snapshot(window)), SLACK,
                            "particles without a button held")
        # ...and the next press is the second.
        self.press_along(window, [(250, 150), (255, 150)])
        self.assert_scheme(self.white_at(program, window, (255, 150)), 2)

    def test_a_window_resized_by_another_program_keeps_the_pointer_on_what_it_draws(self):
        # Without a window manager nothing holds the window to its size:
        # another program doubles it, the content is drawn twice as large,
        # and a press lands where it shows.
        program = self.start()
        window = program.window()
        self.server.run("xdotool", "windowsize", window.id, str(2 * WIDTH), str(2 * HEIGHT))

        def resized():
            for wid, _, _, w, h, x, y in program.main_windows():
                if wid == window.id and (w, h) == (2 * WIDTH, 2 * HEIGHT):
                    return Window(wid, w, h, x, y)
            return None
        window = wait_for(resized, "the window at twice its size")
        self.check_drawn_at_scale(program, window, 2)

    def test_desktop_scale(self):
        # (settings, X resources, the scale the window must show)
        cases = [
            ({"GDK_SCALE": "2"}, None, 2),
            ({}, "Xft.dpi:\t192\n", 2),
            ({}, "Xft.dpi:\t144\n", 1),
            ({"GDK_SCALE": "1"}, "Xft.dpi:\t192\n", 1),
            ({"GDK_SCALE": "3"}, None, 3),
            ({"GDK_SCALE": "8"}, None, 3),  # as much as the 1280 x 1024 screen holds
        ]
        for settings, resources, scale in cases:
            with self.subTest(settings=settings, resources=resources):
                self.server.set_resource(resources or "")
                with self.start(env=settings) as program:
                    self.check_scale(program, scale)

    def check_scale(self, program, scale):
        window = program.window()
        self.assertEqual((window.width, window.height), (WIDTH * scale, HEIGHT * scale))
        self.assertEqual((window.x, window.y), (100 * scale, 100 * scale))
        if scale == 1:
            return
        self.check_drawn_at_scale(program, window, scale)

    def check_drawn_at_scale(self, program, window, scale):
        # Window coordinates are the screen's divided by the scale.
        path = [(150, 90), (152, 91)]
        self.press_along(window, path, scale)
        try:
            image = self.white_at(program, window, path[-1], scale)
        finally:
            self.server.pointer("mouseup", 1)
        for x, y, p in image.pixels():
            self.assertEqual(p, image.pixel(x - x % scale, y - y % scale),
                             "pixel (%d, %d) is not part of a square" % (x, y))
            if min(p) >= 64:
                self.assertTrue(near(x // scale, y // scale, path, 16),
                                "white at (%d, %d), far from the pointer" % (x, y))


class CloseTest(Session):
    def test_answers_to_the_alert(self):
        # (how the alert is answered, whether the home page opens)
        cases = [(1, False), ("Return", False), ("Escape", False), (0, True)]
        for answer, browses in cases:
            with self.subTest(answer=answer), self.start() as program:
                self.close_and_answer(program, program.window(), answer)
                self.assertEqual(program.wait_exit(), 0, program.output())
                if not browses:
                    self.assertEqual(program.launches(), [])
                    continue
                launches = wait_for(program.launches, "the web browser to start")
                self.assertEqual(len(launches), 1, launches)
                self.assertEqual(launches[0][0], "1", "one argument: %r" % launches)
                self.assertEqual(launches[0][1], home_page())

    def test_close_at_once_after_start(self):
        program = self.start(close_at_map=True)
        self.answer_alert(program, 1)
        self.assert_ends_without_browser(program)

    def test_close_during_a_burst(self):
        program = self.start()
        window = program.window()
        self.press_along(window, [(120, 90), (140, 100)])
        self.white_at(program, window, (140, 100))
        self.server.pointer("mousemove", *self.to_screen(window, 150, 110))
        self.close_and_answer(program, window, 1, held=True)
        self.assert_ends_without_browser(program)

    def test_twenty_closes_in_a_row_under_load(self):
        # Unpaced: the render thread takes the window's lock as often as it
        # can while the close request comes in.
        for run in range(20):
            with self.subTest(run=run), self.start(env={"SMIRREL_UNPACED": "1"}) as program:
                window = program.window()
                self.press_along(window, [(100 + run * 5, 80), (110 + run * 5, 90)])
                self.close_and_answer(program, window, 1 if run % 2 else "Return", held=True)
                self.assert_ends_without_browser(program)

    def test_sigint_acts_as_the_close_box(self):
        for number in (signal.SIGINT,):
            with self.subTest(signal=number.name), self.start() as program:
                window = program.window()
                self.press_along(window, [(120, 90), (140, 100)])
                self.white_at(program, window, (140, 100))
                program.process.send_signal(number)
                self.answer_alert(program, 1, held=True)
                self.assert_ends_without_browser(program)


RecordTest = recording_tests(Session, OPTIONS)
(SessionPlayTest, SessionRefusedTest, SessionKeyTest,
 WaylandSessionTest) = session_tests(Session, OPTIONS)
(ArgumentTest, KeySignalTest, IdleTest, DemoTest, ScreensaverTest,
 XScreensaverTest) = standalone_tests(Session, OPTIONS)


class X11DisplayLossTest(Session):
    """The X server goes away (a session that ends, an ssh -X link that
    drops) or another program destroys the window."""

    def reach(self, program, state):
        """Brings the program into `state`; its window, if it has one."""
        if state == "starting":
            return None
        window = program.window()
        if state in ("button held", "during the close"):
            self.press_along(window, [(120, 90), (140, 100)])
            self.white_at(program, window, (140, 100))
        if state == "during the close":
            program.close_box(window, OPTIONS.close_window)
        if state == "alert up":
            program.close_box(window, OPTIONS.close_window)
            program.alert()
        return window

    def ended_with_one_line(self, program):
        """Waits for the program's end after its display went away: status 1,
        one line said, nothing left running. That line."""
        status = program.wait_exit()
        said = "status %d, said:\n%s" % (status, program.output())
        lines = program.output().splitlines()
        self.assertEqual(status, 1, said)
        self.assertEqual(len(lines), 1, said)
        self.assertEqual(session_left(program.process.pid), [])
        return lines[0]

    def test_server_ends(self):
        for state in ("starting", "idle", "button held", "during the close", "alert up"):
            with self.subTest(state=state):
                self.server = server = XServer()
                self.addCleanup(server.close)
                program = self.start()
                self.reach(program, state)
                server.end()
                line = self.ended_with_one_line(program)
                if state != "starting":
                    self.assertEqual(line, "smirrel: the display %s went away" % server.display)
                self.assertIn(server.display, line)

    def test_server_ends_while_a_write_is_on_its_way(self):
        # The program has looked for news from the server and is about to
        # send it a frame when the server goes: the write, not a read, is
        # the first to find out. A button is held, since an idle window
        # sends the server nothing.
        if OPTIONS.hold_writes is None:
            self.skipTest("needs --hold-writes")
        folder = tempfile.mkdtemp(prefix="smirrel-hold-")
        self.addCleanup(shutil.rmtree, folder)
        hold = os.path.join(folder, "hold")
        asan = os.environ.get("ASAN_OPTIONS", "")
        program = self.start(env={
            "LD_PRELOAD": OPTIONS.hold_writes, "E2E_HOLD_WRITES": hold,
            # Only the sanitizer's own runtime may come first otherwise.
            "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"})
        self.reach(program, "button held")
        open(hold, "w").close()
        wait_for(lambda: os.path.exists(hold + ".held"), "a write held back")
        self.server.end()
        os.remove(hold)
        self.assertEqual(self.ended_with_one_line(program),
                         "smirrel: the display %s went away" % self.server.display)

    def test_window_destroyed_by_another_program_closes_it(self):
        for state in ("idle", "button held"):
            with self.subTest(state=state), self.start() as program:
                window = self.reach(program, state)
                self.server.run("xdotool", "windowclose", window.id)
                self.answer_alert(program, 1, held=state == "button held")
                self.assert_ends_without_browser(program)
                self.assertEqual(program.output(), "")


class AlertSignalTest(Session):
    def test_signal_ends_the_alert_and_the_program(self):
        # Ctrl+C ends it by that signal; a logout's SIGTERM quietly.
        for number, status in ((signal.SIGINT, -signal.SIGINT), (signal.SIGTERM, 0)):
            with self.subTest(signal=number.name), self.start() as program:
                program.close_box(program.window(), OPTIONS.close_window)
                alert, _, _ = program.alert()
                program.process.send_signal(number)
                self.assertEqual(program.wait_exit(), status, program.output())
                self.assertEqual(session_left(program.process.pid), [])
                self.assertFalse(self.server.viewable(alert.id), "the alert stays up")


def black_block(image, width=WIDTH, height=HEIGHT):
    """The upper-left corner of a black width x height rectangle with no
    black left or right of it: a fresh window's content. Or None."""
    row = b"\0" * (width * 3)
    at = image.data.find(row)
    while at >= 0:
        x, y = (at // 3) % image.width, (at // 3) // image.width
        if at % 3 == 0 and x + width <= image.width and y + height <= image.height and \
                (x == 0 or image.pixel(x - 1, y) != BLACK) and \
                (x + width == image.width or image.pixel(x + width, y) != BLACK) and \
                all(image.data[((y + dy) * image.width + x) * 3:][:width * 3] == row
                    for dy in range(height)):
            return x, y
        at = image.data.find(row, at + 1)
    return None


def dialog_buttons(image):
    """Centres of a GTK dialog's buttons, left to right: rectangles of one
    border colour, 40 to 200 pixels wide and 20 to 50 high, at the dialog's
    bottom."""
    edges = {}
    for y in range(image.height):
        x = 0
        while x < image.width:
            colour, start = image.pixel(x, y), x
            while x < image.width and image.pixel(x, y) == colour:
                x += 1
            if 40 <= x - start <= 200 and colour != (246, 245, 244):
                edges.setdefault((colour, start, x - 1), []).append(y)
    boxes = []
    for (colour, left, right), rows in edges.items():
        if len(rows) == 2 and 20 <= rows[1] - rows[0] <= 50:
            boxes.append((rows[1], left, right, rows[0]))
    if not boxes:
        return []
    bottom = max(box[0] for box in boxes)
    return sorted(((left + right) // 2, (top + low) // 2)
                  for low, left, right, top in boxes if low == bottom)


class WaylandTest(unittest.TestCase):
    """The same program on weston: window, drawing, the close box, the
    alert answered each way, status and launch."""

    def setUp(self):
        missing = missing_tools()
        if missing:
            self.fail("missing tools: " + ", ".join(missing))
        self.server = None

    def start(self, only_stand_ins=False, env=None, args=()):
        """The program, on a compositor of its own."""
        if self.server is not None:
            self.server.close()  # one compositor at a time
        self.server = WestonServer()
        self.addCleanup(self.server.close)
        program = Program(self.server, OPTIONS.program, only_stand_ins=only_stand_ins, env=env,
                          args=args)
        self.addCleanup(program.close)
        return program

    def window(self, program):
        """The content's upper-left corner on the screen, once it shows."""
        def found():
            program._check_running("its window")
            return black_block(self.server.screen())
        return wait_for(found, "the program's window")

    def content(self, corner):
        x, y = corner
        image = self.server.screen()
        return [image.pixel(x + dx, y + dy) for dy in range(HEIGHT) for dx in range(WIDTH)]

    def draw(self, program, corner):
        """Presses and moves over the window until particles show: a press
        that comes before the compositor takes input there is lost."""
        x, y = corner

        def drawn():
            self.server.pointer("mousemove", x + 150, y + 100, "mousedown", 1,
                                "mousemove", x + 160, y + 105)
            try:
                return wait_for(lambda: any(is_white(p) for p in self.content(corner)),
                                "white particles under the pointer", bound=5)
            except AssertionError:
                return False
            finally:
                self.server.pointer("mouseup", 1)
        wait_for(drawn, "white particles under the pointer")

    def close_box(self, corner):
        """Clicks libdecor's close button, the title bar's last 24 pixels
        above the content's right end, until the window goes: a click that
        comes before the compositor takes input there is lost."""
        x, y = corner

        def close_button_shows():
            # The title bar's dark corners, and the light cross between them.
            image = self.server.screen()
            corners = {image.pixel(px, py)
                       for px, py in ((x + 2, y - 3), (x + 2, y - 21), (x + WIDTH - 3, y - 3))}
            # (Lighter when the window is not the active one.)
            if len(corners) != 1:
                return False
            bar = max(corners.pop())
            return bar < 128 and any(min(image.pixel(x + WIDTH - dx, y - dy)) >= bar + 60
                                     for dx in range(8, 25) for dy in range(4, 21))
        try:
            wait_for(close_button_shows, "the close button", bound=10)
        except AssertionError:
            pass  # seen or not, the clicks below and the alert decide

        def closed():
            self.server.pointer("mousemove", x + WIDTH - 16, y - 12, "click", 1)
            try:
                return wait_for(lambda: not close_button_shows(), "the window to go", bound=5)
            except AssertionError:
                return False
        wait_for(closed, "the close button to close the window")

    def alert_buttons(self, program):
        """The alert's two buttons, once two looks in a row find them in the
        same place: the dialog may be drawn in steps, or move."""
        seen = []
        found_before = []

        def found():
            program._check_running("the alert")
            seen[:] = [self.server.screen()]
            buttons = dialog_buttons(seen[0])
            if len(buttons) != 2:
                buttons = None
            settled = buttons is not None and found_before == [buttons]
            found_before[:] = [buttons]
            return buttons if settled else None
        try:
            return wait_for(found, "the alert and its two buttons")
        except AssertionError:
            if os.environ.get("SMIRREL_E2E_DUMP"):
                with open(os.environ["SMIRREL_E2E_DUMP"], "wb") as dump:
                    dump.write(seen[0].data)
            raise

    def answer(self, program, answer):
        buttons = self.alert_buttons(program)
        if isinstance(answer, int):
            self.server.pointer("mousemove", *buttons[answer], "click", 1)
        else:
            # The keyboard follows the pointer's surface: over the dialog.
            self.server.pointer("mousemove", buttons[0][0], buttons[0][1] - 40)
            self.server.key(answer)

    def test_app_id_is_the_desktop_entrys(self):
        # What the program asks of the compositor, as libwayland logs it.
        self.server = WestonServer()
        self.addCleanup(self.server.close)
        program = Program(self.server, OPTIONS.program, env={"WAYLAND_DEBUG": "client"})
        self.addCleanup(program.close)
        self.window(program)
        app_ids = re.findall(r'xdg_toplevel@\d+\.set_app_id\("([^"]*)"\)', program.output())
        self.assertEqual(set(app_ids), {OPTIONS.app_id})

    def test_draws_closes_and_answers_the_alert(self):
        # (how the alert is answered, whether the home page opens)
        cases = [(1, False), ("Return", False), ("Escape", False), (0, True)]
        for answer, browses in cases:
            with self.subTest(answer=answer):
                self.draw_close_and_answer(answer, browses)

    def draw_close_and_answer(self, answer, browses):
        with self.start() as program:
            corner = self.window(program)
            self.draw(program, corner)
            self.close_box(corner)
            self.answer(program, answer)
            self.assertEqual(program.wait_exit(), 0, program.output())
            if browses:
                launches = wait_for(program.launches, "the web browser to start")
                self.assertEqual(len(launches), 1, launches)
                self.assertEqual(launches[0][:2], ["1", home_page()])
            else:
                self.assertEqual(program.launches(), [])
            self.assertEqual(session_left(program.process.pid), [])

    def test_without_a_message_box_the_report_goes_to_stderr(self):
        program = self.start(only_stand_ins=True)
        self.close_box(self.window(program))
        self.assertEqual(program.wait_exit(), 0, program.output())
        self.assertEqual(program.launches(), [])
        text = program.output()
        self.assertRegex(text, r'^smirrel: cannot show the alert "Smirrel" \(zenity [^\n]*\); '
                               r'it says:\nFPS:\d+\n')
        self.assertIn("Created for an aboutbox", text)
        self.assertTrue(text.endswith("\n[Nice!]\n"), text)

    def test_signal_ends_the_alert_and_the_program(self):
        for number, status in ((signal.SIGINT, -signal.SIGINT), (signal.SIGTERM, 0)):
            with self.subTest(signal=number.name), self.start() as program:
                self.close_box(self.window(program))
                self.alert_buttons(program)
                program.process.send_signal(number)
                self.assertEqual(program.wait_exit(), status, program.output())
                self.assertEqual(session_left(program.process.pid), [])
                wait_for(lambda: not dialog_buttons(self.server.screen()), "the alert to go")

    def test_idle_sigterm_demo_and_escape(self):
        """An idle window is shown no more and SIGTERM ends it quietly; the
        ghost draws, and Escape closes its window."""
        count_file = os.path.join(tempfile.mkdtemp(prefix="smirrel-wayland-"), "presents")
        self.addCleanup(shutil.rmtree, os.path.dirname(count_file))
        self.server = WestonServer()
        self.addCleanup(self.server.close)
        idle = Program(self.server, OPTIONS.program, env={"SMIRREL_COUNT_PRESENTS": count_file})
        self.addCleanup(idle.close)
        self.window(idle)
        self.assertLessEqual(presents_settled(count_file, "the presents to stop while idle"), 3)
        idle.process.send_signal(signal.SIGTERM)
        self.assertEqual(idle.wait_exit(), 0, idle.output())
        self.assertEqual(idle.output(), "")
        self.assertEqual(session_left(idle.process.pid), [])

        demo = Program(self.server, OPTIONS.program, args=["--demo", "--seed", "2"])
        self.addCleanup(demo.close)

        def drawn():
            demo._check_running("the ghost's drawing")
            lit = [(x, y) for x, y, p in self.server.screen().pixels() if min(p) < 32 < max(p)]
            return lit[len(lit) // 2] if len(lit) > 50 else None
        x, y = wait_for(drawn, "the ghost to draw")
        # The keyboard follows the pointer's surface.
        self.server.pointer("mousemove", x, y)
        self.server.key("Escape")
        self.answer(demo, 1)
        self.assertEqual(demo.wait_exit(), 0, demo.output())
        self.assertEqual(session_left(demo.process.pid), [])

    def test_keys_and_signals_close_an_idle_window(self):
        """Q, Ctrl+W and SIGINT close a window as its close box does, and
        SIGINT at once while the window is idle: nothing moves, no frame is
        shown and the main thread sleeps in its wait for events. Also when
        the kernel hands the signal to a thread other than the main one."""
        folder = tempfile.mkdtemp(prefix="smirrel-wayland-")
        self.addCleanup(shutil.rmtree, folder)
        count_file = os.path.join(folder, "presents")
        for action in ("q", "ctrl+w", signal.SIGINT, Through(signal.SIGINT, "BlurView")):
            with self.subTest(action=action_name(action)), \
                    self.start(env={"SMIRREL_COUNT_PRESENTS": count_file}) as program:
                x, y = self.window(program)
                if isinstance(action, str):
                    # The keyboard follows the pointer's surface.
                    self.server.pointer("mousemove", x + WIDTH // 2, y + HEIGHT // 2)
                presents_settled(count_file)
                if isinstance(action, str):
                    self.server.key(action)
                elif isinstance(action, Through):
                    program.signal_through(action.number, action.thread)
                else:
                    program.process.send_signal(action)
                self.answer(program, 1)
                self.assertEqual(program.wait_exit(), 0, program.output())
                self.assertEqual(program.launches(), [])
                self.assertEqual(session_left(program.process.pid), [])

    def test_every_frame_reaches_the_screen_whole(self):
        """Full screen, the frame at scale 3, the ghost drawing, looked at
        as it draws and never stopped: a frame that reached the screen in
        pieces would show two frames' squares cut apart somewhere."""
        with self.start(args=["--demo", "--seed", "2"]) as program:
            def drawn():
                program._check_running("the ghost's drawing")
                lit = [(x, y) for x, y, p in self.server.screen().pixels()
                       if min(p) < 32 < max(p)]
                return lit[len(lit) // 2] if len(lit) > 50 else None
            # The keyboard follows the pointer's surface.
            self.server.pointer("mousemove", *wait_for(drawn, "the ghost to draw"))
            self.server.key("F11")
            width, height = self.server.width, self.server.height
            factor, left, top = placement(width, height)
            # The compositor draws the pointer itself: parked in the corner
            # below and right of the frame, and blacked out there.
            self.server.pointer("mousemove", width - 12, height - 12)

            def looked_at():
                image = self.server.screen()
                data = bytearray(image.data)
                for y in range(top + HEIGHT * factor, height):
                    at = (y * image.width + left + WIDTH * factor) * 3
                    data[at:at + (width - left - WIDTH * factor) * 3] = \
                        bytes((width - left - WIDTH * factor) * 3)
                return Image(image.width, image.height, bytes(data))

            # Full screen: the desktop's grey is gone beside the frame.
            wait_for(lambda: looked_at().pixel(left // 2, height // 2) == BLACK, "full screen")
            seen = 0
            while seen < 30:
                program._check_running("its frames")
                image = looked_at()
                if bright_box(image) is not None:
                    assert_drawn_in_frame(self, image, factor, left, top)
                    seen += 1

    def test_compositor_ends(self):
        for state in ("idle", "alert up"):
            with self.subTest(state=state):
                program = self.start()
                corner = self.window(program)
                if state == "alert up":
                    self.close_box(corner)
                    self.alert_buttons(program)
                self.server.end()
                self.assertNotEqual(program.wait_exit(), 0, program.output())
                self.assertIn("smirrel: the display wayland-smirrel went away\n",
                              program.output())
                self.assertEqual(session_left(program.process.pid), [])


ShownFrameTest, WaylandShownFrameTest = frames_shown_tests(Session, OPTIONS, black_block)


def all_tests():
    loader = unittest.TestLoader()
    names = []
    for case in (WindowTest, PointerTest, CloseTest, RecordTest, X11DisplayLossTest,
                 AlertSignalTest, ArgumentTest, KeySignalTest, IdleTest, DemoTest,
                 ScreensaverTest, XScreensaverTest, WaylandTest, SessionPlayTest,
                 SessionRefusedTest, SessionKeyTest, WaylandSessionTest, ShownFrameTest,
                 WaylandShownFrameTest):
        names += ["%s.%s" % (case.__name__, name) for name in loader.getTestCaseNames(case)]
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program")
    parser.add_argument("--close-window")
    parser.add_argument("--credits")
    parser.add_argument("--app-id", help="the window class the desktop entry names")
    parser.add_argument("--replay", help="smirrel-replay, for the recording tests")
    parser.add_argument("--hold-writes", help="the e2e_hold_writes library, for a display-loss test")
    parser.add_argument("--drop-file", help="the e2e_drop_file program, for a dropped session")
    parser.add_argument("--notification-service",
                        help="the e2e_notification_service program, for the keys' notifications")
    parser.add_argument("--list", action="store_true", help="print the tests' names")
    parser.add_argument("tests", nargs="*")
    arguments = parser.parse_args()
    if arguments.list:
        print("\n".join(all_tests()))
        return 0
    if not (arguments.program and arguments.close_window and arguments.credits
            and arguments.app_id):
        parser.error("--program, --close-window, --credits and --app-id are needed")
    OPTIONS.program = arguments.program
    OPTIONS.close_window = arguments.close_window
    OPTIONS.credits = arguments.credits
    OPTIONS.app_id = arguments.app_id
    OPTIONS.replay = arguments.replay
    OPTIONS.hold_writes = arguments.hold_writes
    OPTIONS.drop_file = arguments.drop_file
    OPTIONS.notification_service = arguments.notification_service
    names = arguments.tests or all_tests()
    suite = unittest.TestLoader().loadTestsFromNames(names, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
