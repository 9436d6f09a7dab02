#!/usr/bin/env python3
"""The Windows program's editor server answering a Linux HTTP client over loopback.

    served_from_linux_test.py PROGRAM.exe EMULATOR

Starts `velmor.exe serve` through EMULATOR (scripts/wine-run) on a folder holding the example
inspection, and asks it what the editor asks, from this (Linux) Python: the health record, a
refusal without the token, a verb answered by its child, and a verb whose child outlives its
budget and is ended with it.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

PROGRAM = None
EMULATOR = None
CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOKEN = "0123456789abcdef0123456789abcdef"
# Wine is slow to start a program on a loaded machine.
PATIENCE = 120
FOLLOW_FOR_EVER = "987654321"


def processes_following_for_ever():
    """The processes of this machine whose command line names the endless run."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as file:
                words = file.read().replace(b"\0", b" ")
        except OSError:
            continue
        if FOLLOW_FOR_EVER.encode() in words and b"velmor" in words:
            found.append(pid)
    return found


class ServedFromLinux(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="velmor-served-")
        shutil.copytree(os.path.join(CHECKOUT, "examples", "hello"),
                        os.path.join(cls.folder, "hello"))
        env = dict(os.environ, VELMOR_HOME=os.path.join(cls.folder, "home"))
        cls.server = subprocess.Popen(
            [EMULATOR, PROGRAM, "serve", "--port", "0", "--token", TOKEN, "--dir", cls.folder],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            cwd=cls.folder, env=env)
        printed = []
        match = None
        while not match and len(printed) < 10:
            printed.append(cls.server.stdout.readline().decode())
            match = re.match(r"http://([^/]+)/\?token=", printed[-1])
            if not printed[-1]:
                break
        if not match:
            cls.tearDownClass()
            raise AssertionError(f"velmor.exe serve printed {printed!r}, not its address")
        cls.base = "http://" + match.group(1).replace("0.0.0.0", "127.0.0.1")

    @classmethod
    def tearDownClass(cls):
        cls.server.kill()
        cls.server.wait(timeout=PATIENCE)
        cls.server.stdout.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def ask(self, path, body=None, token=TOKEN):
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = f"Bearer {token}"
        request = urllib.request.Request(
            self.base + path, data=None if body is None else json.dumps(body).encode(),
            headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=PATIENCE) as answer:
                return answer.status, json.loads(answer.read())
        except urllib.error.HTTPError as refused:
            text = refused.read()
            try:
                return refused.code, json.loads(text)
            except ValueError:
                return refused.code, text

    def test_health_answers_with_the_token_only(self):
        status, health = self.ask("/api/health")
        self.assertEqual(status, 200)
        self.assertEqual(sorted(health), ["engine", "latest", "release", "root"])
        status, _ = self.ask("/api/health", token=None)
        self.assertEqual(status, 401)

    def test_a_verb_is_answered_by_its_child(self):
        status, described = self.ask("/api/verb", {"argv": ["describe", "condition"]})
        self.assertEqual(status, 200, described)
        self.assertEqual(described["exit"], 0, described)
        self.assertTrue(described["stdout"].startswith("condition\t"), described)

    def test_a_verb_past_its_budget_is_ended(self):
        started = time.monotonic()
        answer = {}
        asking = threading.Thread(target=lambda: answer.update(got=self.ask(
            "/api/verb",
            {"argv": ["run", "hello", "--follow", FOLLOW_FOR_EVER], "budget_ms": 3000})))
        asking.start()
        # The child is seen running while the verb waits, so that its absence below means it ended.
        seen = False
        while not seen and asking.is_alive():
            seen = bool(processes_following_for_ever())
            time.sleep(0.05)
        asking.join()
        self.assertTrue(seen, "the verb's child was never seen running")
        status, stopped = answer["got"]
        self.assertGreaterEqual(time.monotonic() - started, 2.9)
        self.assertEqual(status, 400, stopped)
        self.assertEqual(stopped["error"], f"`velmor run hello --follow {FOLLOW_FOR_EVER}` did not"
                                           " finish in 3 s and was stopped")
        # Its process is gone: the job object ended what it held.
        deadline = time.monotonic() + 30
        while processes_following_for_ever() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(processes_following_for_ever(), [])


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    EMULATOR = sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
