#!/usr/bin/env python3
"""The Windows program under Wine beside the Linux program, on the same machine.

    bench/windows/speed.py LINUX_VELMOR WINDOWS_VELMOR_EXE [--seconds S] [--connections C]

1. The editor server: each program serves `velmor serve` on a loopback port of its own and wrk
   (Debian's `wrk`) sends requests over C connections (64) for S seconds (10) each:
   `GET /api/health`, and `POST /api/verb` of `describe condition` (a child of the program per
   request). Requests a second for both and their ratio (Linux over Windows) are printed.
2. Packing: `velmor pack` of an inspection of 1,000 files (the example's pipeline and picture,
   and 1,000 files of 4 KiB beside them), best of three, for both programs, and the ratio.
3. Starting: `velmor describe condition`, the verb's child, best of ten, for both programs: what a
   verb costs apart from the server.

Only 127.0.0.1 is reached. The Wine prefix is $WINEPREFIX, else one of the run's own; its server
is started before the first program and kept until the end, so starting it is not measured.
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
TOKEN = "00112233445566778899aabbccddeeff"


def command(program, *words):
    if program.endswith(".exe"):
        return [WINE, program, *words]
    return [program, *words]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_health(port, server, limit=120):
    deadline = time.monotonic() + limit
    request = urllib.request.Request(
        f"http://127.0.0.1:{port}/api/health", headers={"Authorization": f"Bearer {TOKEN}"}
    )
    while time.monotonic() < deadline:
        if server.poll() is not None:
            sys.exit(f"speed: the server ended before answering (exit {server.returncode})")
        try:
            with urllib.request.urlopen(request, timeout=2) as answer:
                if answer.status == 200:
                    return
        except OSError:
            time.sleep(0.2)
    sys.exit("speed: the server did not answer /api/health in time")


def wrk(port, path, seconds, connections, script=None):
    """Requests a second wrk measured, and the count of answers that were not 2xx or 3xx."""
    words = [
        "wrk", f"-t{min(connections, 4)}", f"-c{connections}", f"-d{seconds}s", "--timeout", "30s",
        "-H", f"Authorization: Bearer {TOKEN}",
    ]
    if script:
        words += ["-s", script]
    words.append(f"http://127.0.0.1:{port}{path}")
    out = subprocess.run(words, capture_output=True, text=True, check=True).stdout
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    bad = re.search(r"Non-2xx or 3xx responses: (\d+)", out)
    errors = re.search(r"Socket errors: (.*)", out)
    return rate, int(bad.group(1)) if bad else 0, errors.group(1) if errors else ""


def serve_speed(program, folder, seconds, connections, post_script):
    port = free_port()
    server = subprocess.Popen(
        command(program, "serve", "--port", str(port), "--token", TOKEN, "--dir", folder),
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        cwd=folder,
    )
    try:
        wait_for_health(port, server)
        health = wrk(port, "/api/health", seconds, connections)
        verb = wrk(port, "/api/verb", seconds, connections, post_script)
    finally:
        server.terminate()
        server.wait(timeout=30)
    return health, verb


def make_inspection(folder):
    shutil.copytree(os.path.join(CHECKOUT, "examples", "hello"), folder)
    data = os.path.join(folder, "data")
    os.makedirs(data)
    block = bytes(range(256)) * 16
    for i in range(1000):
        with open(os.path.join(data, f"part-{i:04}.bin"), "wb") as file:
            file.write(block)


def pack_seconds(program, inspection, work):
    best = None
    for attempt in range(3):
        output = os.path.join(work, f"out-{attempt}.velmor")
        started = time.monotonic()
        subprocess.run(
            command(program, "pack", inspection, "-o", output),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True,
        )
        took = time.monotonic() - started
        if os.path.getsize(output) < 1000 * 4096:
            sys.exit(f"speed: {output} is too small to carry the 1,000 files")
        best = took if best is None else min(best, took)
    return best


def start_seconds(program, folder):
    best = None
    for _ in range(10):
        started = time.monotonic()
        subprocess.run(command(program, "describe", "condition"), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True, cwd=folder)
        took = time.monotonic() - started
        best = took if best is None else min(best, took)
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("linux")
    parser.add_argument("windows")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--connections", type=int, default=64)
    args = parser.parse_args()
    args.linux = os.path.abspath(args.linux)
    args.windows = os.path.abspath(args.windows)
    if shutil.which("wrk") is None:
        sys.exit("speed: wrk is not installed (apt-get install -y wrk)")
    work = tempfile.mkdtemp(prefix="velmor-speed-")
    os.environ.setdefault("WINEPREFIX", os.path.join(work, "wineprefix"))
    os.environ.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
                      VELMOR_HOME=os.path.join(work, "home"))
    os.environ.pop("DISPLAY", None)
    os.makedirs(os.environ["VELMOR_HOME"])
    try:
        if not os.path.exists(os.path.join(os.environ["WINEPREFIX"], "system.reg")):
            subprocess.run([WINE, "wineboot", "-i"], capture_output=True, check=False)
        subprocess.run([WINESERVER, "-p"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        post_script = os.path.join(work, "verb.lua")
        with open(post_script, "w") as file:
            file.write('wrk.method = "POST"\n'
                       'wrk.body = \'{"argv": ["describe", "condition"]}\'\n'
                       'wrk.headers["Content-Type"] = "application/json"\n')
        served = os.path.join(work, "served")
        os.makedirs(served)
        rows = []
        for name, program in (("linux", args.linux), ("windows", args.windows)):
            health, verb = serve_speed(program, served, args.seconds, args.connections,
                                       post_script)
            rows.append((name, health, verb))
        print(f"editor server, {args.connections} connections, {args.seconds} s each:")
        for name, health, verb in rows:
            print(f"  {name:8} GET /api/health {health[0]:9.1f} req/s (not 2xx: {health[1]})"
                  f"   POST /api/verb describe {verb[0]:8.1f} req/s (not 2xx: {verb[1]})"
                  + (f"  socket errors: {health[2]} / {verb[2]}" if health[2] or verb[2] else ""))
        print(f"  ratio linux/windows: health {rows[0][1][0] / rows[1][1][0]:.2f}, "
              f"verb {rows[0][2][0] / rows[1][2][0]:.2f}")
        inspection = os.path.join(work, "inspection")
        make_inspection(inspection)
        linux_pack = pack_seconds(args.linux, inspection, work)
        windows_pack = pack_seconds(args.windows, inspection, work)
        print("pack of 1,000 files (best of 3):")
        print(f"  linux {linux_pack:.3f} s   windows {windows_pack:.3f} s   "
              f"ratio windows/linux {windows_pack / linux_pack:.2f}")
        linux_start = start_seconds(args.linux, served)
        windows_start = start_seconds(args.windows, served)
        print("start of `velmor describe condition` (best of 10):")
        print(f"  linux {linux_start * 1000:.1f} ms   windows {windows_start * 1000:.1f} ms   "
              f"ratio windows/linux {windows_start / linux_start:.2f}")
    finally:
        subprocess.run([WINESERVER, "-k"], capture_output=True, check=False)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
