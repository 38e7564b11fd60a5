"""A session recorded on the desktop (SMIRREL_RECORD) and played back by the
replay tool with --verify: the hashes of the frames the window showed at
each event and at the close must be those the replay gives, and an event
moved by one frame must make it fail. And what a hostile machine does to a
recording: a reader that stops, a FIFO nobody opens, a full disk, a lost
display, a second program on the same file, closed standard descriptors."""

import os
import re
import resource
import signal
import subprocess

from xsession import BOUND, XServer, wait_for

ENDED = "# the program ended before its window closed\n"


def recording_tests(session, options):
    """The test case, on the harness's session class and options."""

    class RecordTest(session):
        def replay(self, *args):
            return subprocess.run([options.replay, *args], capture_output=True, text=True,
                                  timeout=BOUND * 5, stdin=subprocess.DEVNULL)

        def test_a_recorded_session_replays_to_the_frames_it_showed(self):
            if not options.replay:
                self.skipTest("no --replay given")
            # Paced, and unpaced: the render thread then takes the window's
            # lock as often as it can while the events come.
            for pace in ({}, {"SMIRREL_UNPACED": "1"}):
                with self.subTest(pace=pace):
                    self.record_and_verify(pace)

        def record_and_verify(self, pace):
            directory = self.server_dir()
            recording = os.path.join(directory, "session.txt")
            program = self.start(env=dict(pace, SMIRREL_RECORD=recording))
            window = program.window()
            # Presses and drags.
            self.press_along(window, [(100, 70), (130, 85), (160, 100)])
            try:
                self.white_at(program, window, (160, 100))
            finally:
                self.server.pointer("mouseup", 1)
            self.press_along(window, [(60, 150), (90, 140)])
            self.server.pointer("mouseup", 1)
            # Quick presses: about one in ten fires a burst.
            for n in range(12):
                self.server.pointer("mousemove", *self.to_screen(window, 200 + 5 * n, 60),
                                    "click", 1)
            # A drag out of the window and back in, released outside.
            self.press_along(window, [(170, 100), (170, 150)])
            self.server.pointer("mousemove", *self.to_screen(window, 170, 320))
            self.server.pointer("mousemove", *self.to_screen(window, 400, 120))
            self.server.pointer("mouseup", 1)
            self.server.pointer("mousemove", *self.to_screen(window, 300, 20))
            self.close_and_answer(program, window, 1)
            self.assertEqual(program.wait_exit(), 0, program.output())
            program.close()

            with open(recording) as f:
                text = f.read()
            self.assertTrue(text.startswith("# A session of smirrel, recorded on "), text[:200])
            self.assertTrue(text.endswith("# closed\n"), text[-200:])
            self.assertGreaterEqual(len(re.findall(r"^down ", text, re.M)), 15)
            self.assertTrue(re.search(r"^move 170 320$", text, re.M), "the drag out is missing")

            result = self.replay("--verify", recording)
            self.assertEqual(result.returncode, 0, result.stderr)
            checks = re.search(r"all (\d+) frame checks passed", result.stderr)
            self.assertTrue(checks, result.stderr)
            self.assertGreater(int(checks.group(1)), 15)
            frames = sum(int(n) for n in re.findall(r"^frames (\d+)$", text, re.M))
            self.assertIn("smirrel-replay: %d frames," % frames, result.stderr)

            # The first press held over frames, one frame late: the replay
            # no longer shows what the session did.
            lines = text.splitlines()

            def held(at):
                for line in lines[at + 1:]:
                    if line.startswith("up "):
                        return None
                    if line.startswith("frames "):
                        return lines.index(line, at)
                return None
            at = next(i for i, line in enumerate(lines) if line.startswith("down ") and held(i))
            after = held(at)
            count = int(lines[after].split()[1])
            lines[after] = "frames %d" % (count - 1)
            lines.insert(at, "frames 1")
            late = os.path.join(directory, "late.txt")
            with open(late, "w") as f:
                f.write("\n".join(lines) + "\n")
            result = self.replay("--verify", late)
            self.assertEqual(result.returncode, 3, result.stderr)
            self.assertRegex(result.stderr, r"late\.txt:\d+: after frame \d+ the frame shown")

        def test_an_unwritable_recording_fails_before_the_window(self):
            path = os.path.join(self.server_dir(), "missing", "session.txt")
            env = self.server.env()
            env["SMIRREL_RECORD"] = path
            result = subprocess.run([options.program], env=env, capture_output=True, text=True,
                                    timeout=BOUND, stdin=subprocess.DEVNULL)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr,
                             "smirrel: cannot record the session to %s: "
                             "No such file or directory\n" % path)
            self.assertEqual([t for t in self.server.tree() if t[1] == "Smirrel"], [])

        def test_recording_never_holds_the_program_up(self):
            # (what the recording meets, how the case runs)
            cases = [
                ("a reader that stopped, then the close box",
                 lambda: self.stalled_reader(signal_instead=False)),
                ("a reader that stopped, then SIGTERM",
                 lambda: self.stalled_reader(signal_instead=True)),
                ("a FIFO that nobody opens", self.unopened_fifo),
                ("a disk that fills", self.disk_fills),
                ("the display killed with the button held", self.display_killed),
                ("two programs on one file", self.two_programs),
                ("closed standard descriptors", self.closed_descriptors),
            ]
            shared = self.server
            for what, case in cases:
                with self.subTest(case=what):
                    try:
                        case()
                    finally:
                        self.server = shared

        def test_a_recording_without_pointer_events_verifies(self):
            # A second of frames and no pointer event, then the end: a
            # signal, or the display going away. The frames counted at the
            # end come with their check.
            cases = [("SIGTERM", signal.SIGTERM, 0), ("SIGHUP", signal.SIGHUP, 0),
                     ("the display lost", None, 1)]
            shared = self.server
            for what, number, status in cases:
                with self.subTest(case=what):
                    try:
                        server = self.own_server() if number is None else self.server
                        # Off the window, which the server centres.
                        server.pointer("mousemove", 0, 0)
                        recording = os.path.join(self.server_dir(), "idle.txt")
                        program = self.start(env={"SMIRREL_RECORD": recording})
                        program.window()
                        wait_for(lambda: "\nframes 60\n" in self.read(recording),
                                 "a second of frames in the recording")
                        if number is None:
                            server.end()
                        else:
                            program.process.send_signal(number)
                        self.assertEqual(program.wait_exit(), status, program.output())
                        program.close()
                        text = self.read(recording)
                        self.assertIsNone(re.search(r"^(move|down|up)\b", text, re.M), text)
                        self.assertTrue(text.endswith(ENDED), text[-200:])
                        self.verifies(recording)
                    finally:
                        self.server = shared

        def draw(self, window):
            self.press_along(window, [(100, 70), (130, 85)])
            self.server.pointer("mouseup", 1)

        def stopped_once(self, program):
            said = program.output()
            self.assertEqual(len([line for line in said.splitlines()
                                  if line.endswith("recording stopped")]), 1, said)
            return said

        def stalled_reader(self, signal_instead):
            # The pipe is full before the program starts: its first line
            # already has nowhere to go.
            read, write = os.pipe()
            os.set_blocking(write, False)
            try:
                while True:
                    os.write(write, b"#" * 4096)
            except BlockingIOError:
                pass
            os.set_blocking(write, True)
            try:
                program = self.start(env={"SMIRREL_RECORD": "/dev/stdout"}, stdout=write)
                os.close(write)
                write = None
                window = program.window()
                self.draw(window)
                if signal_instead:
                    # SIGTERM ends the program at once, without the alert.
                    program.process.send_signal(signal.SIGTERM)
                else:
                    self.close_and_answer(program, window, 1)
                self.assertEqual(program.wait_exit(), 0, program.output())
                said = self.stopped_once(program)
                self.assertIn("did not take its last lines in time", said)
                program.close()
            finally:
                os.close(read)
                if write is not None:
                    os.close(write)

        def unopened_fifo(self):
            fifo = os.path.join(self.server_dir(), "fifo")
            os.mkfifo(fifo)
            result = self.run_program({"SMIRREL_RECORD": fifo})
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, "smirrel: cannot record the session to %s: it is a "
                             "FIFO that no program reads\n" % fifo)

        def disk_fills(self):
            # A file size limit stands for the full disk: the write that
            # would cross it fails (and SIGXFSZ comes, which must not end the
            # program).
            recording = os.path.join(self.server_dir(), "full.txt")
            limit = 3000

            def small_files():
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            program = self.start(env={"SMIRREL_RECORD": recording}, preexec=small_files)
            window = program.window()
            self.server.pointer("mousemove", *self.to_screen(window, 40, 40), "mousedown", 1)
            moves = [0]

            def full():
                self.assertIsNone(program.process.poll(), program.output())
                moves[0] += 1
                self.server.pointer("mousemove",
                                    *self.to_screen(window, 40 + moves[0] % 240, 40 + moves[0] % 7))
                return "recording stopped" in program.output()
            wait_for(full, "the recording to fill its file")
            self.server.pointer("mousemove", *self.to_screen(window, 200, 150), "mouseup", 1)
            self.close_and_answer(program, window, 1)
            self.assertEqual(program.wait_exit(), 0, program.output())
            said = self.stopped_once(program)
            self.assertIn("smirrel: cannot write the recording %s: File too large" % recording, said)
            program.close()
            with open(recording) as f:
                text = f.read()
            self.assertLessEqual(len(text), limit)
            self.assertTrue(text.endswith("\n"), text[-100:])
            self.verifies(recording)

        def own_server(self):
            """An X server of this case's own, to end: the table's next case
            gets the shared one again."""
            self.server = server = XServer()
            self.addCleanup(server.close)
            return server

        def display_killed(self):
            server = self.own_server()
            recording = os.path.join(self.server_dir(), "lost.txt")
            program = self.start(env={"SMIRREL_RECORD": recording})
            window = program.window()
            self.press_along(window, [(120, 90), (140, 100)])
            self.white_at(program, window, (140, 100))

            def counted_while_held():
                text = self.read(recording)
                return "\nframes 60\n" in text[text.rfind("\ndown "):]
            wait_for(counted_while_held, "a count of frames while the button is held")
            server.end()
            self.assertEqual(program.wait_exit(), 1, program.output())
            program.close()
            with open(recording) as f:
                text = f.read()
            # Every frame counted before the end, the last one's check, then
            # the closing line.
            self.assertTrue(text.endswith(ENDED), text[-200:])
            self.assertRegex(text.splitlines()[-3], r"^frames [0-9]+$")
            self.assertRegex(text.splitlines()[-2], r"^# shown [0-9a-f]{16}$")
            self.verifies(recording)

        def two_programs(self):
            recording = os.path.join(self.server_dir(), "one.txt")
            first = self.start(env={"SMIRREL_RECORD": recording})
            window = first.window()
            result = self.run_program({"SMIRREL_RECORD": recording})
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr, "smirrel: cannot record the session to %s: another "
                             "program is recording into it\n" % recording)
            self.assertEqual(len([t for t in self.server.tree() if t[1] == "Smirrel"]), 1)
            self.draw(window)
            self.close_and_answer(first, window, 1)
            self.assertEqual(first.wait_exit(), 0, first.output())
            first.close()
            with open(recording) as f:
                self.assertTrue(f.read().endswith("# closed\n"))
            self.verifies(recording)

        def closed_descriptors(self):
            # The display's loss is said on standard error: it must not land
            # in the recording.
            server = self.own_server()
            recording = os.path.join(self.server_dir(), "closed.txt")
            program = self.start(env={"SMIRREL_RECORD": recording},
                                 preexec=lambda: os.closerange(0, 3))
            window = program.window()
            self.draw(window)
            wait_for(lambda: "\nup " in self.read(recording), "the press in the recording")
            server.end()
            self.assertEqual(program.wait_exit(), 1)
            program.close()
            with open(recording) as f:
                text = f.read()
            self.assertNotIn("went away", text)
            self.assertTrue(text.endswith(ENDED), text[-200:])
            self.verifies(recording)

        def read(self, path):
            with open(path) as f:
                return f.read()

        def verifies(self, recording):
            result = self.replay("--verify", recording)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("frame checks passed", result.stderr)

        def run_program(self, settings):
            env = self.server.env()
            env.update(settings)
            return subprocess.run([options.program], env=env, capture_output=True, text=True,
                                  timeout=BOUND, stdin=subprocess.DEVNULL)

        def server_dir(self):
            import shutil
            import tempfile
            directory = tempfile.mkdtemp(prefix="smirrel-record-")
            self.addCleanup(shutil.rmtree, directory, True)
            return directory

    return RecordTest
