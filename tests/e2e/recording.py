"""A session recorded on the desktop (SMIRREL_RECORD) and played back by the
replay tool with --verify: the hashes of the frames the window showed at
each event and at the close must be those the replay gives, and an event
moved by one frame must make it fail."""

import os
import re
import subprocess

from xsession import BOUND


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

        def server_dir(self):
            import shutil
            import tempfile
            directory = tempfile.mkdtemp(prefix="smirrel-record-")
            self.addCleanup(shutil.rmtree, directory, True)
            return directory

    return RecordTest
