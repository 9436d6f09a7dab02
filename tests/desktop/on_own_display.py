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


if __name__ == "__main__":
    sys.exit(main())
