#!/usr/bin/env python3
"""Runs a Windows test program under Wine on an X display of its own.

    on_own_display.py EMULATOR TEST_PROGRAM [ARGUMENTS...]

Starts Xvfb on a display number it picks (-displayfd), runs the program through EMULATOR
(scripts/wine-run, which gives the program that display through VELMOR_WINE_DISPLAY), and stops
Xvfb afterwards. Wine takes each program's display from its Linux environment, which a Windows
program cannot change, so the display must be there before the program starts. Without Xvfb the
run is skipped (exit status 77), saying so.
"""

import os
import select
import shutil
import subprocess
import sys
import time

SKIPPED = 77
# Xvfb is quick to start, but the machine may be busy with builds.
PATIENCE = 60


def start_display():
    """Xvfb on a free display: the process and the display's name, or None and why not."""
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        return None, "Xvfb is not installed (apt-get install xvfb)"
    readable, writable = os.pipe()
    process = subprocess.Popen(
        [xvfb, "-displayfd", str(writable), "-nolisten", "tcp", "-screen", "0", "1920x1200x24"],
        pass_fds=[writable],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(writable)
    number = b""
    # Xvfb writes the display number and a line feed once it accepts connections.
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([readable], [], [], PATIENCE)
        chunk = os.read(readable, 16) if ready else b""
        if not chunk:
            break
        number += chunk
    os.close(readable)
    if not number.strip().isdigit():
        process.kill()
        process.wait()
        return None, "Xvfb did not start"
    return process, ":" + number.strip().decode()


def processes_on(name):
    """The processes still alive that were given the display `name` (Wine's desktop process among
    them), read from /proc; one that has ended has no environment left to read."""
    wanted = b"DISPLAY=" + name.encode()
    alive = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if wanted in environ.read().split(b"\0"):
                    alive.append(int(entry))
        except OSError:
            continue
    return alive


def wait_until_gone(name):
    """Waits for the processes of the display `name` to end after it went. Wine's desktop process
    of the prefix is tied to the display of the program that started it and ends with that display;
    a test program started before it has ended would take it for its desktop and fail."""
    for _ in range(PATIENCE * 10):
        if not processes_on(name):
            return
        time.sleep(0.1)


def main():
    emulator, program, arguments = sys.argv[1], sys.argv[2], sys.argv[3:]
    display, name = start_display()
    if display is None:
        print(f"skipped: {name}", flush=True)
        return SKIPPED
    try:
        environment = dict(os.environ, VELMOR_WINE_DISPLAY=name)
        command = [emulator, program, *arguments] if emulator else [program, *arguments]
        return subprocess.call(command, env=environment)
    finally:
        display.terminate()
        display.wait()
        wait_until_gone(name)


if __name__ == "__main__":
    sys.exit(main())
