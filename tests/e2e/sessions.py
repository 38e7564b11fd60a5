"""Sessions in the desktop window: `smirrel FILE`, `smirrel LINK` and
`smirrel -` play a session frame for frame, on X11 and on Wayland, with
their frame checks compared as they pass; a file dropped on the window
plays; a session that cannot be played is refused before any window; and
Ctrl+S, Ctrl+Shift+S and Ctrl+L keep the session, its picture and its
link, each said in one line and in a notification where the session bus
has a notification service.

What a playback showed is read off its own recording (SMIRREL_RECORD),
cut at the session's length, and compared with the session by the replay
tool: the same events at the same frames, the same last frame."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from standalone import ForeignWindow
from xsession import BOUND, Program, WestonServer, _die_with_us, missing_tools, wait_for

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GOLDEN = os.path.join(SOURCE, "tests", "golden", "v1")
BURST = os.path.join(SOURCE, "scripts", "demo", "burst.txt")
MISMATCH = re.compile(r"^.*:\d+: after frame \d+ the frame shown is not the one recorded "
                      r"\(hash [0-9a-f]{16}, recorded [0-9a-f]{16}\)$")


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def frames_of(text):
    """The frames a recording holds so far."""
    return sum(int(n) for n in re.findall(r"(?m)^frames (\d+)\s*$", text))


def cut(text, frames):
    """A recording's first `frames` frames, with the events before them."""
    kept, total = [], 0
    for line in text.splitlines():
        match = re.match(r"^frames (\d+)\s*$", line)
        if match:
            count = int(match.group(1))
            if total + count >= frames:
                kept.append("frames %d" % (frames - total))
                break
            total += count
        kept.append(line)
    return "\n".join(kept) + "\n"


def events_of(text):
    """A recording's pointer events, each with the frames before it since
    the last one: what makes its frames."""
    events, gap = [], 0
    for line in text.splitlines():
        match = re.match(r"^frames (\d+)\s*$", line)
        if match:
            gap += int(match.group(1))
        elif re.match(r"^(move|down|up) ", line):
            events.append((gap, line.strip()))
            gap = 0
    return events


class Replay:
    """The replay tool, on sessions given as files or links."""

    def __init__(self, binary, scratch):
        self.binary = binary
        self.scratch = scratch

    def run(self, *args, check=True):
        result = subprocess.run([self.binary, *args], capture_output=True, text=True,
                                timeout=BOUND * 5, stdin=subprocess.DEVNULL)
        if check and result.returncode != 0:
            raise AssertionError("smirrel-replay %s: status %d\n%s" % (
                " ".join(args), result.returncode, result.stderr))
        return result

    def frames(self, session):
        said = self.run("--png", os.path.join(self.scratch, "frames.png"), session).stderr
        return int(re.search(r"smirrel-replay: (\d+) frames,", said).group(1))

    def png(self, session, to=None):
        out = os.path.join(self.scratch, "last.png")
        self.run("--png", out, *(["--to", str(to)] if to is not None else []), session)
        return read(out, "rb")

    def write(self, name, text):
        path = os.path.join(self.scratch, name)
        with open(path, "w") as f:
            f.write(text)
        return path


class SessionBus:
    """A D-Bus session bus of its own, with the notification service's
    stand-in on it or not, ended with the test."""

    CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

    def __init__(self, service=None):
        self.dir = tempfile.mkdtemp(prefix="smirrel-bus-")
        self.service = None
        config = os.path.join(self.dir, "bus.conf")
        with open(config, "w") as f:
            f.write(self.CONFIG % self.dir)
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            start_new_session=True, preexec_fn=_die_with_us)
        self.address = self.daemon.stdout.readline().strip()
        if not self.address:
            self.close()
            raise RuntimeError("dbus-daemon did not start")
        self.shown = os.path.join(self.dir, "notifications")
        if service:
            self.service = subprocess.Popen([service, self.address],
                                            stdout=open(self.shown, "w"),
                                            start_new_session=True, preexec_fn=_die_with_us)
            wait_for(lambda: read(self.shown).startswith("ready\n"), "the notification service")

    def notifications(self):
        """What the service was asked to show: (app, icon, summary, body,
        desktop entry) each."""
        if self.service is None:
            return []
        return [tuple(line.split("\t")) for line in read(self.shown).splitlines()[1:]]

    def close(self):
        for process in (self.service, self.daemon):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        self.daemon.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Playing:
    """Plays a session in the window and checks what the window showed."""

    def scratch(self):
        folder = tempfile.mkdtemp(prefix="smirrel-sessions-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def play(self, server, options, args, stdin=None, env=None):
        """Starts the program on `server` with `args`, recorded; the program
        and its recording's path."""
        folder = self.scratch()
        recording = os.path.join(folder, "played.smirrel")

        def from_file():
            if stdin is not None:
                os.dup2(os.open(stdin, os.O_RDONLY), 0)
        program = Program(server, options.program, args=args, preexec=from_file,
                          env=dict(env or {}, SMIRREL_RECORD=recording, HOME=folder))
        self.addCleanup(program.close)
        return program, recording

    def played_through(self, program, recording, frames):
        """Waits until the recording holds `frames` frames, ends the program
        and returns its recording."""
        def far_enough():
            program._check_running("the session to be played")
            return os.path.exists(recording) and frames_of(read(recording)) > frames
        wait_for(far_enough, "%d frames played" % frames)
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait_exit(), 0, program.output())
        return read(recording)

    def assert_played(self, replay, session, played, frames, recording=None):
        """The recording of a playback, cut at the session's length, is the
        session: its events at the same frames (for a recording, whose
        events all name their point), its frame checks those the window
        showed, and its last frame the session's."""
        shown = replay.write("shown.smirrel", cut(played, frames))
        self.assertEqual(replay.frames(shown), frames)
        result = replay.run("--verify", shown)
        self.assertIn("frame checks passed", result.stderr)
        self.assertEqual(replay.png(shown), replay.png(session), "the last frame differs")
        if recording is not None:
            self.assertEqual(events_of(cut(played, frames)), events_of(recording))


def session_tests(session, options):
    """The test cases, on the harness's session class and options."""

    class SessionPlayTest(Playing, session):
        def rows(self, replay):
            link = read(os.path.join(GOLDEN, "recording.link")).strip()
            recording = read(os.path.join(GOLDEN, "recording.smirrel"))
            # (what it is, the arguments, standard input, the session for the
            # tool, the recording its events are)
            return [
                ("a desktop recording", [os.path.join(GOLDEN, "recording.smirrel")], None,
                 os.path.join(GOLDEN, "recording.smirrel"), recording),
                ("a hand-written script", [os.path.join(GOLDEN, "script.smirrel")], None,
                 os.path.join(GOLDEN, "script.smirrel"), None),
                ("a link", [link], None, link, recording),
                ("a file that holds a link", [os.path.join(GOLDEN, "script.link")], None,
                 os.path.join(GOLDEN, "script.link"), None),
                ("standard input", ["-"], BURST, BURST, None),
                ("in place of the ghost", ["--demo", os.path.join(GOLDEN, "windows.smirrel")],
                 None, os.path.join(GOLDEN, "windows.smirrel"), None),
            ]

        def test_a_session_plays_frame_for_frame(self):
            replay = Replay(options.replay, self.scratch())
            for what, args, stdin, given, recording in self.rows(replay):
                with self.subTest(what):
                    frames = replay.frames(given)
                    program, path = self.play(self.server, options, args, stdin)
                    played = self.played_through(program, path, frames)
                    # No frame check failed, and nothing else was said.
                    self.assertEqual(program.output(), "")
                    self.assert_played(replay, given, played, frames, recording)
                    program.close()

        def test_a_frame_that_differs_is_said_once_and_the_session_goes_on(self):
            replay = Replay(options.replay, self.scratch())
            text = read(os.path.join(GOLDEN, "recording.smirrel"))
            checks = [m.start() for m in re.finditer(r"(?m)^# shown ", text)]
            # Two checks changed: the first is said, the second is not.
            for at in checks[3], checks[10]:
                text = text[:at] + "# shown 0123456789abcdef" + text[at + 24:]
            changed = replay.write("changed.smirrel", text)
            frames = replay.frames(changed)
            program, path = self.play(self.server, options, [changed])
            played = self.played_through(program, path, frames)
            lines = program.output().splitlines()
            self.assertEqual(len(lines), 1, program.output())
            self.assertRegex(lines[0], MISMATCH)
            self.assertTrue(lines[0].startswith(changed + ":%d: " % (
                text[:checks[3]].count("\n") + 1)), lines[0])
            self.assertEqual(events_of(cut(played, frames)), events_of(text))

        def test_a_dropped_session_file_plays(self):
            replay = Replay(options.replay, self.scratch())
            given = os.path.join(GOLDEN, "recording.smirrel")
            frames = replay.frames(given)
            program, path = self.play(self.server, options, [])
            window = program.window()

            def drop(file):
                # In the window's middle, before anything was drawn.
                subprocess.run([options.drop_file, window.id, str(window.x + 160),
                                str(window.y + 100), file], env=self.server.env(), check=True,
                               timeout=BOUND)
            # A file that is no session is said in a line, and nothing plays.
            bad = replay.write("bad.smirrel", "move 10 10\nframes 2\nmove 10\n")
            drop(bad)
            said = wait_for(program.output, "the bad file's line")
            self.assertEqual(said, bad + ":3: missing argument: 'move' takes X Y\n")
            drop(given)
            wait_for(lambda: os.path.exists(path) and events_of(read(path)),
                     "the dropped session's first event")
            expected = events_of(read(given))
            # The frames the window showed before the session's start.
            before = events_of(read(path))[0][0] - expected[0][0]
            played = self.played_through(program, path, before + frames)
            self.assertEqual(program.output(), said)
            events = events_of(played)
            # Its events at its frames, from its first event on.
            self.assertEqual([e for _, e in events[:1]], [e for _, e in expected[:1]])
            self.assertEqual(events[1:len(expected)], expected[1:])

        def test_a_screensaver_plays_its_session_over_and_over(self):
            given = os.path.join(GOLDEN, "recording.smirrel")
            text = read(given)
            session_events = events_of(text)
            tail = frames_of(text) - sum(gap for gap, _ in session_events)
            window = ForeignWindow(self.server.display, 700, 450)
            self.addCleanup(window.close)
            program, path = self.play(self.server, options, ["--window-id", hex(window.id), given])
            # Three passes, the third begun.
            wanted = 2 * len(session_events) + 1
            wait_for(lambda: program._check_running("the passes") or os.path.exists(path) and
                     len(events_of(read(path))) >= wanted, "three passes")
            program.process.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait_exit(), 0, program.output())
            # Its checks are compared in the first pass only, which passes.
            self.assertEqual(program.output(), "")
            events = events_of(read(path))
            # Each pass from the session's start, once the one before ended.
            again = [(tail + session_events[0][0], session_events[0][1])] + session_events[1:]
            self.assertEqual(events[1:len(session_events)], session_events[1:])
            self.assertEqual(events[len(session_events):2 * len(session_events)], again)

    class SessionRefusedTest(session):
        def test_a_session_that_cannot_be_played_is_refused_before_any_window(self):
            folder = tempfile.mkdtemp(prefix="smirrel-refused-")
            self.addCleanup(shutil.rmtree, folder)

            def file(name, data):
                path = os.path.join(folder, name)
                with open(path, "wb") as f:
                    f.write(data)
                return path
            link = read(os.path.join(GOLDEN, "recording.link")).strip()
            changed = link[:-10] + ("A" if link[-10] != "A" else "B") + link[-9:]
            bad = file("bad.smirrel", b"move 10 10\nframes 2\nmove 10\n")
            # (what, arguments, standard input, the one line said)
            rows = [
                ("a missing file", ["gone.smirrel"], None,
                 r"^smirrel: cannot read gone\.smirrel: No such file or directory$"),
                ("a folder", [folder], None, r"^smirrel: cannot read .*: Is a directory$"),
                ("a bad line", [bad], None, "^" + re.escape(bad) + r":3: "),
                ("a NUL byte", [file("nul.smirrel", b"move 1 1\nfr\0mes 2\n")], None,
                 r"nul\.smirrel:2: .*NUL"),
                ("endless zeros", ["/dev/zero"], None, r"^/dev/zero:1: .*NUL"),
                ("a link cut short", [link[:60]], None,
                 r"^smirrel: link '.*': it is cut short"),
                ("a changed link", [changed], None, r"^smirrel: link '.*': "),
                ("a file holding a damaged link", [file("bad.link", changed.encode())], None,
                 r"^smirrel: link in .*bad\.link: "),
                ("a bad script on standard input", ["-"], bad, r"^<stdin>:3: "),
                ("two sessions", [bad, bad], None, r"one session at a time"),
                ("the ghost's seed", ["--demo", "--seed", "3", bad], None,
                 r"--seed is the ghost's"),
            ]
            for what, args, stdin, said in rows:
                with self.subTest(what):
                    # No desktop at all: the session is read before the display.
                    env = self.server.env()
                    env.pop("DISPLAY")
                    result = subprocess.run(
                        [options.program, *args], env=env, capture_output=True, text=True,
                        timeout=BOUND, stdin=open(stdin, "rb") if stdin else subprocess.DEVNULL)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    self.assertRegex(result.stderr.rstrip("\n"), said)
                    self.assertEqual(result.stdout, "")

    class SessionKeyTest(Playing, session):
        PICTURE = re.compile(r"^smirrel: the picture is saved as (.*/smirrel-frame-\d{8}-\d{6}"
                             r"(?:-\d+)?\.png) \(frame (\d+) of the session\)$")
        LINK = re.compile(r"^smirrel: the session's link is on the clipboard \((\d+) characters, "
                          r"(\d+) frames, [0-9.]+ s\)$")
        SESSION = re.compile(r"^smirrel: the session is saved as (.*/smirrel-session-\d{8}-\d{6}"
                             r"(?:-\d+)?\.smirrel) \((\d+) frames, [0-9.]+ s\)$")

        def home(self):
            """A home whose pictures folder, as user-dirs.dirs names it, is
            not the usual one."""
            home = self.scratch()
            os.makedirs(os.path.join(home, ".config"))
            os.makedirs(os.path.join(home, "Bilder"))
            with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
                f.write('XDG_PICTURES_DIR="$HOME/Bilder"\n')
            return home

        def start_drawing(self, env):
            program = self.start(env=env)
            window = program.window()
            self.press_along(window, [(100, 70), (130, 85), (160, 100)])
            try:
                self.white_at(program, window, (160, 100))
            finally:
                self.server.pointer("mouseup", 1)
            self.server.focus(window.id)
            return program

        def key(self, program, key, pattern):
            """Presses `key` and waits for its line: the line's groups."""
            said = len(program.output().splitlines())
            self.server.key(key)
            line = wait_for(lambda: program.output().splitlines()[said:], "%s's line" % key)
            self.assertEqual(len(line), 1, program.output())
            match = pattern.match(line[0])
            self.assertTrue(match, line[0])
            return match.groups()

        def test_the_keys_keep_the_session_its_picture_and_its_link(self):
            if not options.notification_service:
                self.skipTest("no --notification-service given")
            replay = Replay(options.replay, self.scratch())
            home = self.home()
            bus = SessionBus(options.notification_service)
            self.addCleanup(bus.close)
            program = self.start_drawing({"HOME": home, "XDG_CONFIG_HOME": "",
                                          "DBUS_SESSION_BUS_ADDRESS": bus.address})
            picture, at = self.key(program, "ctrl+shift+s", self.PICTURE)
            characters, link_frames = self.key(program, "ctrl+l", self.LINK)
            link = self.server.run("xclip", "-o", "-selection", "clipboard")
            saved, frames = self.key(program, "ctrl+s", self.SESSION)
            program.process.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait_exit(), 0, program.output())

            folder = os.path.join(home, "Bilder", "Smirrel")
            self.assertEqual(os.path.dirname(picture), folder)
            self.assertEqual(os.path.dirname(saved), folder)
            self.assertEqual(sorted(os.listdir(folder)),
                             sorted([os.path.basename(picture), os.path.basename(saved)]))
            # The session verifies, and plays to the picture at its frame.
            self.assertEqual(replay.frames(saved), int(frames))
            self.assertIn("frame checks passed", replay.run("--verify", saved).stderr)
            self.assertEqual(read(picture, "rb"), replay.png(saved, to=int(at)))
            # The link read back from the clipboard plays to the same frame
            # as the session at its length.
            self.assertEqual(len(link), int(characters))
            self.assertTrue(link.startswith("https://") and "#v1." in link, link[:80])
            self.assertIn("frame checks passed", replay.run("--verify", link).stderr)
            self.assertEqual(replay.frames(link), int(link_frames))
            self.assertEqual(replay.png(link), replay.png(saved, to=int(link_frames)))
            # Each said in a notification too, its file names as text.
            app_id = options.app_id
            shown = wait_for(lambda: len(bus.notifications()) == 3 and bus.notifications(),
                             "three notifications")
            self.assertEqual([n[2] for n in shown], ["Picture saved", "Link copied",
                                                     "Session saved"])
            for app, icon, _, body, entry in shown:
                self.assertEqual((app, icon, entry), ("Smirrel", app_id, app_id))
                self.assertTrue(body.endswith(".") and body[0].isupper(), body)
            self.assertIn(picture, shown[0][3])

        def test_without_a_notification_service_the_keys_still_keep(self):
            # (what the desktop has, the settings that make it so)
            rows = [("a session bus without the service", True), ("no session bus", False)]
            for what, with_bus in rows:
                with self.subTest(what):
                    home = self.home()
                    env = {"HOME": home, "XDG_CONFIG_HOME": "",
                           "XDG_RUNTIME_DIR": self.scratch()}
                    if with_bus:
                        bus = SessionBus()
                        self.addCleanup(bus.close)
                        env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
                    else:
                        env["DBUS_SESSION_BUS_ADDRESS"] = ""
                    with self.start_drawing(env) as program:
                        saved, _ = self.key(program, "ctrl+s", self.SESSION)
                        self.key(program, "ctrl+s", self.SESSION)
                        program.process.send_signal(signal.SIGTERM)
                        self.assertEqual(program.wait_exit(), 0, program.output())
                        self.assertEqual(len(program.output().splitlines()), 2)
                    self.assertEqual(len(os.listdir(os.path.dirname(saved))), 2)

    class WaylandSessionTest(Playing, unittest.TestCase):
        """The same playback on weston."""

        def setUp(self):
            missing = missing_tools()
            if missing:
                self.fail("missing tools: " + ", ".join(missing))

        def test_a_recording_plays_frame_for_frame(self):
            server = WestonServer()
            self.addCleanup(server.close)
            replay = Replay(options.replay, self.scratch())
            given = os.path.join(GOLDEN, "recording.smirrel")
            frames = replay.frames(given)
            program, path = self.play(server, options, [given])
            played = self.played_through(program, path, frames)
            self.assertEqual(program.output(), "")
            self.assert_played(replay, given, played, frames, read(given))

    return SessionPlayTest, SessionRefusedTest, SessionKeyTest, WaylandSessionTest
