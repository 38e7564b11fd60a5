"""What the screen shows is a frame the program drew, whole, at the window's
scale: a session drawn with the pointer and recorded, stopped (SIGSTOP) at
a few moments while its trails still change, read off the screen each
time, and played back by the replay tool, one of whose frames must equal
each picture pixel for pixel. The display sends each frame in parts (only
what changed, into framebuffers it reuses), so a part left out, stale or
put in the wrong place shows here. On Wayland also: no GL rasterizer is
ever loaded."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from xsession import BOUND, Program, WestonServer, wait_for

WIDTH, HEIGHT = 321, 200  # the window's content; the frame buffer is 320 x 200
FRAME_BYTES = 320 * 200 * 4
# What a GL rasterizer brings into a process: Mesa's DRI drivers, with
# llvmpipe's LLVM, and the GL dispatch behind EGL and GLX.
GL_LIBRARIES = ("_dri.so", "libLLVM", "libEGL_mesa", "libGLX_mesa", "libgallium")
PICTURES = 3


def frame_rgb(raw):
    """A frame's bytes (blue, green, red, alpha) as RGB."""
    rgb = bytearray(320 * 200 * 3)
    rgb[0::3] = raw[2::4]
    rgb[1::3] = raw[1::4]
    rgb[2::3] = raw[0::4]
    return bytes(rgb)


def unscaled(image, left, top, scale):
    """The frame shown at (left, top) at `scale`, as RGB, or the reason it
    is none: each frame pixel must be a square of one colour, and column
    320 black."""
    rgb = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            colour = image.pixel(left + x * scale, top + y * scale)
            for dy in range(scale):
                for dx in range(scale):
                    if image.pixel(left + x * scale + dx, top + y * scale + dy) != colour:
                        return None, "pixel (%d, %d) is no %d x %d square" % (x, y, scale, scale)
            if x == WIDTH - 1:
                if colour != (0, 0, 0):
                    return None, "column 320 is drawn at row %d" % y
            else:
                rgb += bytes(colour)
    return bytes(rgb), None


def frames_shown_tests(session, options, black_block):
    """The test cases, on the harness's X11 session class and options."""

    class Pictures:
        def pictures(self, program, server, corner, scale, press):
            """Presses and drags over the window, then releases, moves away
            and takes PICTURES pictures of the window's content while the
            trails fade, each with the program stopped; then ends it with
            SIGTERM, which writes its recording up to then."""
            left, top = corner

            def at(x, y):
                return left + x * scale, top + y * scale
            press(at)
            pictures = []
            for n in range(PICTURES):
                if n == 0:
                    server.pointer("mouseup", 1)
                    # Away from the window, so that no cursor covers it.
                    server.pointer("mousemove", *self.away(server, corner, scale))
                time.sleep(0.15)
                program.process.send_signal(signal.SIGSTOP)
                try:
                    # What the display sent last reaches the screen.
                    time.sleep(0.3)
                    pictures.append(server.screen())
                finally:
                    program.process.send_signal(signal.SIGCONT)
            # A frame is counted before it is shown: the last one on the
            # screen is in the recording, however soon the signal comes.
            program.process.send_signal(signal.SIGTERM)
            self.assertEqual(program.wait_exit(), 0, program.output())
            return pictures

        def away(self, server, corner, scale):
            """A point beside the window, on the screen (weston's output)."""
            x = corner[0] + WIDTH * scale + 40
            if x >= server.width * getattr(server, "scale", 1):
                x = max(5, corner[0] - 40)
            return x, corner[1] + HEIGHT * scale // 2

        def assert_frames(self, recording, pictures, corner, scale):
            """Each picture is one of the frames that the recording replays to."""
            shown = []
            for image in pictures:
                rgb, reason = unscaled(image, corner[0], corner[1], scale)
                self.assertIsNone(reason, "the screen shows no whole frame: %s" % reason)
                shown.append(rgb)
            self.assertTrue(any(max(rgb) > 48 for rgb in shown), "nothing was drawn")
            folder = os.path.dirname(recording)
            raw = os.path.join(folder, "frames.raw")
            result = subprocess.run([options.replay, "--quiet", "--raw", raw, recording],
                                    capture_output=True, text=True, timeout=BOUND * 5,
                                    stdin=subprocess.DEVNULL)
            self.assertEqual(result.returncode, 0, result.stderr)
            frames = set()
            with open(raw, "rb") as data:
                while True:
                    frame = data.read(FRAME_BYTES)
                    if len(frame) < FRAME_BYTES:
                        break
                    frames.add(frame_rgb(frame))
            for n, rgb in enumerate(shown):
                self.assertTrue(rgb in frames, "picture %d is none of the %d frames drawn" % (
                    n + 1, len(frames)))

        def folder(self):
            folder = tempfile.mkdtemp(prefix="smirrel-shown-")
            self.addCleanup(shutil.rmtree, folder)
            return folder

    class ShownFrameTest(Pictures, session):
        def test_the_screen_shows_whole_frames(self):
            if not options.replay:
                self.skipTest("no --replay given")
            for scale in (1, 2):
                with self.subTest(scale=scale):
                    recording = os.path.join(self.folder(), "session.txt")
                    program = self.start(env={"SMIRREL_RECORD": recording,
                                              "GDK_SCALE": str(scale)})
                    window = program.window()
                    self.assertEqual((window.width, window.height),
                                     (WIDTH * scale, HEIGHT * scale))
                    corner = (window.x, window.y)

                    def press(at):
                        self.server.pointer("mousemove", *at(100, 60), "mousedown", 1)
                        for x in range(100, 230, 10):
                            self.server.pointer("mousemove", *at(x, 60 + x // 3))
                        wait_for(lambda: max(max(p) for _, _, p in
                                             program.snapshot(window).pixels()) > 48,
                                 "particles under the pointer")
                    pictures = self.pictures(program, self.server, corner, scale, press)
                    self.assert_frames(recording, pictures, corner, scale)

    class WaylandShownFrameTest(Pictures, unittest.TestCase):
        def test_the_screen_shows_whole_frames_without_gl(self):
            if not options.replay:
                self.skipTest("no --replay given")
            # (scale, output size): the output at scale 2 fills most of the X screen.
            for scale, size in ((1, (1024, 768)), (2, (600, 480))):
                with self.subTest(scale=scale):
                    server = WestonServer(*size, scale=scale)
                    self.addCleanup(server.close)
                    recording = os.path.join(self.folder(), "session.txt")
                    program = Program(server, options.program, env={"SMIRREL_RECORD": recording})
                    self.addCleanup(program.close)

                    # The cursor over the panel, where no window goes.
                    server.pointer("mousemove", size[0] * scale // 2, 8 * scale)

                    def found():
                        program._check_running("its window")
                        return black_block(server.screen(), WIDTH * scale, HEIGHT * scale)
                    corner = wait_for(found, "the program's window")

                    def press(at):
                        # A press that comes before the compositor takes
                        # input there is lost: again until particles show.
                        def drawn():
                            server.pointer("mousemove", *at(100, 60), "mousedown", 1)
                            for x in range(100, 230, 10):
                                server.pointer("mousemove", *at(x, 60 + x // 3))
                            try:
                                return wait_for(lambda: self.lit(server, corner, scale),
                                                "particles under the pointer", bound=5)
                            except AssertionError:
                                server.pointer("mouseup", 1)
                                return False
                        wait_for(drawn, "particles under the pointer")
                    with open("/proc/%d/maps" % program.process.pid) as maps:
                        loaded = [line.split()[-1] for line in maps
                                  if any(name in line for name in GL_LIBRARIES)]
                    pictures = self.pictures(program, server, corner, scale, press)
                    self.assertEqual(sorted(set(loaded)), [], "a GL rasterizer is loaded")
                    self.assert_frames(recording, pictures, corner, scale)

        def lit(self, server, corner, scale):
            image = server.screen()
            return any(max(image.pixel(corner[0] + x * scale, corner[1] + y * scale)) > 48
                       for y in range(0, HEIGHT, 4) for x in range(0, WIDTH - 1, 4))

    return ShownFrameTest, WaylandShownFrameTest
