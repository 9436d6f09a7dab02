#!/usr/bin/env python3
"""The Windows program under Wine beside the Linux program, on the same machine.

    bench/windows/speed.py LINUX_VELMOR WINDOWS_VELMOR_EXE [--seconds S] [--connections C]
                           [--cores LIST] [--client-cores LIST] [--server-calls N] [--floor]
                           [--counts-only]

Both programs are to be release builds (`make build`, `make windows`): each one's version and
build type are printed first, with the machine's load. The programs (and Wine's server) run on
--cores (0-3), wrk on --client-cores (4-7), so both programs have the same processors.

1. The editor server: each program serves `velmor serve` on a loopback port of its own and wrk
   (Debian's `wrk`) sends requests over C connections (64) for S seconds (10) each:
   `GET /api/health`, and `POST /api/verb` of `describe condition` (a child of the program per
   request). Requests a second for both and their ratio (Linux over Windows) are printed.
2. Packing: `velmor pack` of an inspection of 1,000 files (the example's pipeline and picture,
   and 1,000 files of 4 KiB beside them), best of three, for both programs, and the ratio.
3. Starting: `velmor describe condition`, the verb's child, best of ten, for both programs: what a
   verb costs apart from the server.

4. With --server-calls N: the Wine server's requests (wineserver -d1) made while the Windows
   program answers N `GET /api/health` and N `POST /api/verb` of describe, one at a time and sent
   as wrk sends them (no keep-alive asked, so each on a connection of its own), per request and
   by name; then per file of a pack and for one start of `describe`: where Wine's time goes.

5. With --floor: bench/windows/floor_server.c, the least a server with a thread per connection
   does for a kept-alive request (poll, one recv, one send), built for both systems and sent the
   health requests' load: the ratio Wine's own socket calls set, whatever the program does; and
   the start of that program with no port (it prints its usage and ends), best of ten: what
   starting any program costs under Wine, against a verb's child.

Only 127.0.0.1 is reached. The Wine prefix is $WINEPREFIX, else one of the run's own; its server
is started before the first program and kept until the end, so starting it is not measured.
"""

import argparse
import collections
import http.client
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


CORES = "0-3"
CLIENT_CORES = "4-7"


def command(program, *words):
    if program.endswith(".exe"):
        return ["taskset", "-c", CORES, WINE, program, *words]
    return ["taskset", "-c", CORES, program, *words]


def build_of(program):
    """The program's version line and the build type of the CMake tree it was built in."""
    # Into a file: a pipe would stay open in the Wine services the first program starts.
    with tempfile.TemporaryFile() as out:
        subprocess.run(command(program, "--version"), stdin=subprocess.DEVNULL, stdout=out,
                       stderr=subprocess.DEVNULL, check=False)
        out.seek(0)
        version = out.read().decode("utf-8", "replace").strip()
    kind = "build type unknown"
    folder = os.path.dirname(program)
    while folder != os.path.dirname(folder):
        cache = os.path.join(folder, "CMakeCache.txt")
        if os.path.exists(cache):
            with open(cache, encoding="utf-8", errors="replace") as file:
                text = file.read()
            found = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", text, re.M)
            sanitized = re.search(r"^VELMOR_SANITIZE:\w+=ON$", text, re.M)
            kind = (found.group(1) if found else "no build type") + (
                ", sanitizers" if sanitized else "")
            break
        folder = os.path.dirname(folder)
    return f"{version} [{kind}]"


def load_text():
    with open("/proc/loadavg", encoding="ascii") as file:
        return " ".join(file.read().split()[:3])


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
        "taskset", "-c", CLIENT_CORES, "wrk", f"-t{min(connections, 4)}", f"-c{connections}",
        f"-d{seconds}s", "--timeout", "30s",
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


def start_server(program, folder):
    port = free_port()
    server = subprocess.Popen(
        command(program, "serve", "--port", str(port), "--token", TOKEN, "--dir", folder),
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        cwd=folder,
    )
    wait_for_health(port, server)
    return port, server


def serve_speed(program, folder, seconds, connections, post_script):
    port, server = start_server(program, folder)
    try:
        health = wrk(port, "/api/health", seconds, connections)
        verb = wrk(port, "/api/verb", seconds, connections, post_script)
    finally:
        server.terminate()
        server.wait(timeout=30)
    return health, verb


VERB_BODY = '{"argv": ["describe", "condition"]}'


def ask(connection, method, path, body=None):
    headers = {"Authorization": f"Bearer {TOKEN}"}
    if body is not None:
        headers["Content-Type"] = "application/json"
    connection.request(method, path, body=body, headers=headers)
    answer = connection.getresponse()
    answer.read()
    if answer.status != 200:
        sys.exit(f"speed: {method} {path} answered {answer.status}")


def server_requests(trace, start):
    """The names of the Wine server's requests traced in `trace` after byte `start`."""
    with open(trace, "rb") as file:
        file.seek(start)
        text = file.read().decode("latin-1")
    # A call is "TTTT: name( ...", its reply "TTTT: name() = STATUS ...".
    return collections.Counter(re.findall(r"^[0-9a-f]{4}: (\w+)\((?!\) =)", text, re.M))


def count_server_calls(program, folder, count, work, inspection):
    """The Wine server's requests per request, for health and for the verb, per
    packed file, and for one start of `describe`."""
    subprocess.run([WINESERVER, "-k"], capture_output=True, check=False)
    subprocess.run([WINESERVER, "-w"], capture_output=True, check=False)
    trace = os.path.join(work, "wineserver-trace.txt")
    with open(trace, "wb") as out:
        wineserver = subprocess.Popen(["taskset", "-c", CORES, WINESERVER, "-f", "-d1", "-p"],
                                      stdin=subprocess.DEVNULL, stdout=out, stderr=out)
    time.sleep(0.5)
    port, server = start_server(program, folder)
    tables = {}
    try:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        for name, method, path, body in (("GET /api/health", "GET", "/api/health", None),
                                         ("POST /api/verb describe", "POST", "/api/verb",
                                          VERB_BODY)):
            ask(connection, method, path, body)  # the first may set things up: not counted
            start = os.path.getsize(trace)
            for _ in range(count):
                ask(connection, method, path, body)
            time.sleep(0.2)
            tables[name] = (server_requests(trace, start), count)
        connection.close()
        server.terminate()
        server.wait(timeout=30)
        for name, words, cwd, per in (
                ("pack, per file", ("pack", inspection, "-o", os.path.join(work, "traced.velmor")),
                 work, 1000),
                ("start of describe condition", ("describe", "condition"), folder, 1)):
            start = os.path.getsize(trace)
            subprocess.run(command(program, *words), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, check=True, cwd=cwd)
            tables[name] = (server_requests(trace, start), per)
    finally:
        if server.poll() is None:
            server.terminate()
            server.wait(timeout=30)
        subprocess.run([WINESERVER, "-k"], capture_output=True, check=False)
        wineserver.wait(timeout=30)
    print(f"Wine server requests ({count} requests of each kind, one at a time):")
    for name, (table, per) in tables.items():
        print(f"  {name}: {sum(table.values()) / per:.1f}")
        for request, times in table.most_common(24):
            print(f"    {request:28} {times / per:9.2f}")


def floor_speed(work, seconds, connections):
    """Requests a second of the floor server built for Linux and for Windows."""
    source = os.path.join(CHECKOUT, "bench", "windows", "floor_server.c")
    linux = os.path.join(work, "floor_server")
    windows = os.path.join(work, "floor_server.exe")
    subprocess.run(["gcc", "-O2", "-pthread", "-o", linux, source], check=True)
    subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-o", windows, source, "-lws2_32"],
                   check=True)
    rates = []
    for program in (linux, windows):
        port = free_port()
        server = subprocess.Popen(command(program, str(port)), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            while True:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    break
                except OSError:
                    if time.monotonic() > deadline or server.poll() is not None:
                        sys.exit("speed: the floor server did not start")
                    time.sleep(0.2)
            rates.append(wrk(port, "/api/health", seconds, connections)[0])
        finally:
            server.terminate()
            server.wait(timeout=30)
    print(f"floor server (poll, recv, send a request), {connections} connections:")
    print(f"  linux {rates[0]:9.1f} req/s   windows {rates[1]:9.1f} req/s   "
          f"ratio linux/windows {rates[0] / rates[1]:.2f}")
    starts = []
    for program in (linux, windows):
        best = None
        for _ in range(10):
            started = time.monotonic()
            subprocess.run(command(program), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
            took = time.monotonic() - started
            best = took if best is None else min(best, took)
        starts.append(best)
    print("start of the floor program (best of 10):")
    print(f"  linux {starts[0] * 1000:.1f} ms   windows {starts[1] * 1000:.1f} ms   "
          f"ratio windows/linux {starts[1] / starts[0]:.2f}")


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
    global CORES, CLIENT_CORES  # pylint: disable=global-statement
    parser = argparse.ArgumentParser()
    parser.add_argument("linux")
    parser.add_argument("windows")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--connections", type=int, default=64)
    parser.add_argument("--cores", default=CORES)
    parser.add_argument("--client-cores", default=CLIENT_CORES)
    parser.add_argument("--server-calls", type=int, default=0)
    parser.add_argument("--floor", action="store_true")
    parser.add_argument("--counts-only", action="store_true",
                        help="with --server-calls or --floor: measure nothing else")
    args = parser.parse_args()
    CORES, CLIENT_CORES = args.cores, args.client_cores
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
        subprocess.run(["taskset", "-c", CORES, WINESERVER, "-p"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        print(f"linux:   {build_of(args.linux)}")
        print(f"windows: {build_of(args.windows)}")
        print(f"programs on cores {CORES}, wrk on cores {CLIENT_CORES}; "
              f"load at the start {load_text()}")
        post_script = os.path.join(work, "verb.lua")
        with open(post_script, "w") as file:
            file.write('wrk.method = "POST"\n'
                       f"wrk.body = '{VERB_BODY}'\n"
                       'wrk.headers["Content-Type"] = "application/json"\n')
        served = os.path.join(work, "served")
        os.makedirs(served)
        inspection = os.path.join(work, "inspection")
        make_inspection(inspection)
        if not args.counts_only:
            rows = []
            for name, program in (("linux", args.linux), ("windows", args.windows)):
                health, verb = serve_speed(program, served, args.seconds, args.connections,
                                           post_script)
                rows.append((name, health, verb))
            print(f"editor server, {args.connections} connections, {args.seconds} s each:")
            for name, health, verb in rows:
                errors = f"  socket errors: {health[2]} / {verb[2]}" if health[2] or verb[2] else ""
                print(f"  {name:8} GET /api/health {health[0]:9.1f} req/s (not 2xx: {health[1]})"
                      f"   POST /api/verb describe {verb[0]:8.1f} req/s (not 2xx: {verb[1]})"
                      + errors)
            print(f"  ratio linux/windows: health {rows[0][1][0] / rows[1][1][0]:.2f}, "
                  f"verb {rows[0][2][0] / rows[1][2][0]:.2f}")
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
        print(f"load at the end {load_text()}")
        if args.floor:
            floor_speed(work, args.seconds, args.connections)
        if args.server_calls:
            count_server_calls(args.windows, served, args.server_calls, work, inspection)
    finally:
        subprocess.run([WINESERVER, "-k"], capture_output=True, check=False)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
