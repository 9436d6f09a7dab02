#!/usr/bin/env python3
"""The program on a terminal: a password typed without echo, text shown as UTF-8, Ctrl+C.

    console_test.py TEST_PROGRAM [EMULATOR]

Starts the platform test program's console roles (console_roles_test.cpp) on a pseudo-terminal of
their own, the way a person runs the program, and types at them; and `velmor run --follow` itself,
the program beside the test program. A Windows test program runs through EMULATOR
(scripts/wine-run), whose console then sits on that terminal.
"""

import os
import pty
import re
import select
import signal
import struct
import sys
import tempfile
import termios
import time
import unittest
import zlib

PROGRAM = None
EMULATOR = None
# Wine is slow to start a program on a loaded machine.
PATIENCE = 120

# What a terminal shows besides the text: escape sequences (Wine's console moves its cursor and
# writes a space as "move one on"), the carriage returns of its line ends.
ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def shown(raw):
    return ESCAPES.sub(b"", raw).replace(b"\r", b"").replace(b" ", b"")


class Terminal:
    """A role of the test program started on a pseudo-terminal."""

    def __init__(self, role, answer, argv=None, folder=None, env=None):
        argv = argv or [PROGRAM, "--gtest_filter=ConsoleRole." + role]
        if EMULATOR:
            argv.insert(0, EMULATOR)
        env = dict(os.environ, VELMOR_CONSOLE_ANSWER=answer, LANG="C.UTF-8", TERM="xterm",
                   **(env or {}))
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                if folder:
                    os.chdir(folder)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        self.raw = b""
        self.status = None

    def read_until(self, wanted):
        """Reads what the terminal shows until `wanted` (as shown, spaces left out) appears."""
        deadline = time.monotonic() + PATIENCE
        while shown(wanted) not in shown(self.raw):
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(left):
                raise AssertionError(f"{wanted!r} never shown; the terminal showed {self.raw!r}")

    def read_until_shown_twice(self, wanted):
        """Reads what the terminal shows until `wanted` (as shown) has appeared twice."""
        deadline = time.monotonic() + PATIENCE
        while shown(self.raw).count(shown(wanted)) < 2:
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(left):
                raise AssertionError(f"{wanted!r} not shown twice; the terminal showed {self.raw!r}")

    def wait_for_echo_off(self):
        """Reads what the terminal shows until the program has turned the terminal's echo off
        (Wine's console does when the program asks for a line without it), so that nothing is
        typed before the program reads."""
        deadline = time.monotonic() + PATIENCE
        while termios.tcgetattr(self.fd)[3] & termios.ECHO:
            left = deadline - time.monotonic()
            if left <= 0 or not self._read(min(left, 0.05)):
                raise AssertionError(f"the echo stayed on; the terminal showed {self.raw!r}")

    def type(self, data):
        os.write(self.fd, data)

    def finish(self):
        """Reads to the end and waits for the role; its exit status."""
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline and self._read(deadline - time.monotonic()):
            pass
        self.status = self._wait(deadline)
        return self.status

    def close(self):
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)

    def _read(self, left):
        ready, _, _ = select.select([self.fd], [], [], min(left, 0.2))
        if not ready:
            return True
        try:
            data = os.read(self.fd, 4096)
        except OSError:  # the terminal's other side is gone
            return False
        self.raw += data
        return bool(data)

    def _wait(self, deadline):
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.1)
        raise AssertionError(f"the role did not end; the terminal showed {self.raw!r}")


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.answer = os.path.join(self.folder.name, "answer")

    def tearDown(self):
        self.folder.cleanup()

    def play(self, role):
        terminal = Terminal(role, self.answer)
        self.addCleanup(terminal.close)
        return terminal

    def answer_text(self):
        with open(self.answer, "rb") as file:
            return file.read()

    def test_password_is_read_without_echo_as_utf8(self):
        terminal = self.play("Password")
        terminal.read_until(b"password:")
        terminal.wait_for_echo_off()
        typed = "s\u00e9cret \u20ac".encode()
        terminal.type(typed + b"\r")
        self.assertEqual(terminal.finish(), 0, terminal.raw)
        self.assertEqual(self.answer_text(), typed)
        after_prompt = shown(terminal.raw).split(b"password:", 1)[1]
        self.assertNotIn(b"cret", after_prompt)
        self.assertNotIn("\u00e9".encode(), after_prompt)

    def test_text_is_shown_as_utf8(self):
        terminal = self.play("Utf8Text")
        self.assertEqual(terminal.finish(), 0, terminal.raw)
        self.assertEqual(self.answer_text(), b"done")
        self.assertIn(shown("shown: na\u00efve \u20ac 5 \u00b5m".encode()), shown(terminal.raw))

    def test_text_of_every_writer_is_shown_whole(self):
        terminal = self.play("TextOfEveryWriter")
        self.assertEqual(terminal.finish(), 0, terminal.raw)
        self.assertEqual(self.answer_text(), b"done")
        text = "Gr\u00fc\u00dfe aus K\u00f6ln \u65e5\u672c\u8a9e\u306e\u6587"
        for writer in ("fwrite", "fputs", "cout", "cerr"):
            self.assertIn(shown(f"{writer}: {text}".encode()), shown(terminal.raw), writer)
        self.assertNotIn("\ufffd".encode(), terminal.raw)

    def test_ctrl_c_runs_the_stop_action(self):
        terminal = self.play("StopAction")
        terminal.read_until(b"waiting for Ctrl+C")
        terminal.type(b"\x03")
        self.assertEqual(terminal.finish(), 0, terminal.raw)
        self.assertEqual(self.answer_text(), b"stopped")


    def test_ctrl_c_without_an_action_ends_failing_and_says_so(self):
        terminal = self.play("StoppedWithoutAnAction")
        terminal.read_until(b"waiting for Ctrl+C")
        terminal.type(b"\x03")
        self.assertNotEqual(terminal.finish(), 0, terminal.raw)
        if EMULATOR:
            self.assertIn(b"error:stoppedbyCtrl+C", shown(terminal.raw))

    def test_ctrl_c_ends_an_endless_follow_with_its_summary(self):
        """`velmor run --follow` without a count, stopped by Ctrl+C: the summary of the frames
        answered, and their worst exit code (2: every frame answers none), on both systems. The
        summary is the last line shown: no frame line follows it."""
        folder = self.folder.name
        with open(os.path.join(folder, "part.png"), "wb") as file:
            file.write(grey_png(16, 16, 90))
        with open(os.path.join(folder, "pipeline.toml"), "w", encoding="utf-8") as file:
            file.write('format_version = 2\n\n[flow]\nstart = "cam"\n\n[[node]]\nid = "cam"\n'
                       'type = "camera_source"\n'
                       'params = { source = "file", directory = ".", frame = "part.png" }\n')
        home = os.path.join(folder, "home")
        os.mkdir(home)
        program = os.path.join(os.path.dirname(PROGRAM),
                               "velmor.exe" if PROGRAM.endswith(".exe") else "velmor")
        terminal = Terminal(None, self.answer, argv=[program, "run", ".", "--follow"],
                            folder=folder, env={"VELMOR_HOME": home})
        self.addCleanup(terminal.close)
        terminal.read_until_shown_twice(b"none")
        terminal.type(b"\x03")
        self.assertEqual(terminal.finish(), 2, terminal.raw)
        lines = [line for line in shown(terminal.raw).split(b"\n") if line.strip()]
        self.assertIn(b"frames:0pass,0warn,0fail,", lines[-1], terminal.raw)


def grey_png(width, height, grey):
    """A PNG of one grey level, 8 bits a pixel."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + bytes([grey]) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    EMULATOR = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
    unittest.main(argv=sys.argv[:1], verbosity=2)
