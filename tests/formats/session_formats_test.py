#!/usr/bin/env python3
"""docs/session-formats.md against the program: the document's own reader
(its Python appendix) gives the hashes the document states, reads every
golden link into a script that the replay tool plays to the link's frames,
and a link written by the document's rules alone (the plain grid, written
here) plays to its script's frames.

    session_formats_test.py --replay SMIRREL-REPLAY
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOCUMENT = os.path.join(SOURCE, "docs", "session-formats.md")
GOLDEN = os.path.join(SOURCE, "tests", "golden")
REPLAY = None


def document():
    with open(DOCUMENT) as f:
        return f.read()


def reader():
    """The namespace of the document's Python code."""
    code = re.search(r"```python\n(.*?)```", document(), re.DOTALL)
    namespace = {}
    exec(compile(code.group(1), DOCUMENT, "exec"), namespace)
    return namespace


def write_link(script):
    """A v1 fragment of a script's steps, by the document's rules, on the
    plain grid: every coordinate as its float's distance from 0."""
    bits = []

    def fixed(value, count):
        bits.extend((value >> i) & 1 for i in range(count))

    def golomb(value):
        x = value + 1
        width = x.bit_length() - 1
        bits.extend([0] * width + [(x >> i) & 1 for i in range(width, -1, -1)])

    def zigzag(v):
        return 2 * v if v >= 0 else -2 * v - 1

    def order(f):
        u = struct.unpack("<I", struct.pack("<f", f))[0]
        return -1 - (u & 0x7FFFFFFF) if u & 0x80000000 else u

    steps = []
    for line in script.splitlines():
        words = line.split("#")[0].split()
        shown = re.match(r"^# shown ([0-9a-fA-F]{16})\s*$", line)
        if shown:
            steps.append(("shown", int(shown.group(1), 16)))
        elif words:
            steps.append((words[0], words[1:]))
    golomb(len(steps))
    golomb(0)
    golomb(0)
    last = 1
    for kind, args in steps:
        if kind == "shown":
            fixed(0b011, 3)
            fixed(args, 64)
            continue
        if kind == "frames":
            fixed(0b01, 2)
            count = int(args[0])
            bits.append(1 if count == last else 0)
            if count != last:
                golomb(count)
            last = count
            continue
        fixed({"move": 0b0, "down": 0b0111, "up": 0b11111 if args else 0b01111}[kind],
              {"move": 1, "down": 4, "up": 5}[kind])
        for coordinate in args:
            golomb(0)  # the index stays 0
            golomb(zigzag(order(struct.unpack("<f", struct.pack("<f", float(coordinate)))[0])))
    while len(bits) % 8:
        bits.append(0)
    body = bytes(sum(bits[i + k] << k for k in range(8)) for i in range(0, len(bits), 8))
    length, size = bytearray(), len(body)
    while True:
        length.append((size & 0x7F) | (0x80 if size >= 0x80 else 0))
        size >>= 7
        if not length[-1] & 0x80:
            break
    payload = bytes(length) + zlib.crc32(body).to_bytes(4, "little") + body
    return "v1." + __import__("base64").urlsafe_b64encode(payload).decode().rstrip("=")


class SessionFormatsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="smirrel-formats-")
        self.addCleanup(shutil.rmtree, self.folder)

    def replay(self, *args):
        result = subprocess.run([REPLAY, *args], capture_output=True, text=True,
                                stdin=subprocess.DEVNULL, timeout=600)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def png(self, session):
        out = os.path.join(self.folder, "last.png")
        self.replay("--png", out, session)
        with open(out, "rb") as f:
            return f.read()

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_the_hashes_the_document_gives(self):
        code, text = reader(), document()
        cleared = re.search(r"content \(every byte 0\) hashes to `([0-9a-f]{16})`", text)
        small = re.search(r"0, 1, 2, … 23 to `([0-9a-f]{16})`", text)
        self.assertEqual(code["frame_hash"](bytes(321 * 200 * 4), 321, 200),
                         int(cleared.group(1), 16))
        self.assertEqual(code["frame_hash"](bytes(range(24)), 3, 2), int(small.group(1), 16))

    def test_the_documents_example(self):
        text = document()
        example = re.search(r"### An example\n\nThe script\n\n```\n(.*?)```\n\nis the fragment "
                            r"`(v1\.[A-Za-z0-9_-]+)`", text, re.DOTALL)
        self.assertEqual(reader()["read_link"](example.group(2)), example.group(1))

    def test_the_documents_reader_reads_every_golden_link(self):
        read_link = reader()["read_link"]
        for version in sorted(os.listdir(GOLDEN)):
            folder = os.path.join(GOLDEN, version)
            if not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                if not name.endswith(".link"):
                    continue
                with self.subTest(link=os.path.join(version, name)):
                    path = os.path.join(folder, name)
                    with open(path) as f:
                        text = read_link(f.read().strip())
                    script = self.write("read.smirrel", text)
                    self.assertEqual(self.png(script), self.png(path))
                    if "# shown" in text:
                        self.assertIn("frame checks passed",
                                      self.replay("--verify", script).stderr)

    def test_a_link_written_by_the_documents_rules_plays(self):
        for name in ("script.smirrel", "windows.smirrel", "recording.smirrel"):
            with self.subTest(name):
                path = os.path.join(GOLDEN, "v1", name)
                with open(path, encoding="utf-8-sig", newline="") as f:
                    text = f.read().replace("\r\n", "\n")
                link = "#" + write_link(text)
                self.assertEqual(self.png(link), self.png(path))
                if "# shown" in text:
                    self.assertIn("frame checks passed", self.replay("--verify", link).stderr)


def main():
    global REPLAY
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--replay", required=True)
    arguments, rest = parser.parse_known_args()
    REPLAY = arguments.replay
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
