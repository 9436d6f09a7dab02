#!/usr/bin/env python3
"""The README and every documentation page say only what the program does: a command said to be
"not in this build" answers so when it is run, and every path of the build tree they name is one
the build makes.

    docs_truth_test.py <the velmor program>
"""
import pathlib
import re
import subprocess
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else str(ROOT / "build" / "bin" / "velmor")

# "`velmor camera tune glare` is not in this build yet." names the command it is said of.
NOT_BUILT = re.compile(r"`velmor ([^`]+)` is not in this build yet\.")
# A path of the build tree as the pages write it: build/, then letters, digits and . _ - < > / *.
BUILD_PATH = re.compile(r"(?<![A-Za-z0-9_./<>-])build/([A-Za-z0-9_.<>*/-]*)")


def pages():
    yield ROOT / "README.md"
    yield from sorted((ROOT / "docs" / "md").rglob("*.md"))


def lines_of(path):
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        yield f"{path.relative_to(ROOT)}:{number}", line


def build_trees():
    """The build folders the Makefile, CI and the benchmarks' run make: build itself and each
    build/<tree>."""
    trees = {""}
    for name in ("Makefile", ".ci/run"):
        for tree in re.findall(r"-B build/([A-Za-z0-9_-]+)", (ROOT / name).read_text()):
            trees.add(tree)
    # CI keeps its step log and tool output in build/ci.
    trees.add("ci")
    # The run of every benchmark writes its report in a folder of build/.
    trees.update(re.findall(r"\$root/build/([A-Za-z0-9_-]+)",
                            (ROOT / "bench" / "run-every-bench").read_text()))
    return trees


class DocsTellTheTruth(unittest.TestCase):
    def test_what_is_said_not_to_be_built_is_not_built(self):
        stale = []
        for path in pages():
            for place, line in lines_of(path):
                if "not in this build" not in line:
                    continue
                said = NOT_BUILT.findall(line)
                if not said:
                    stale.append(f"{place}: says something is not in this build without naming "
                                 f"the command: {line.strip()}")
                for command in said:
                    if command == "…":  # the message's general form, in the messages reference
                        continue
                    run = subprocess.run([PROGRAM, *command.split()], capture_output=True,
                                         text=True, stdin=subprocess.DEVNULL, timeout=120)
                    refusal = f"error: `velmor {command}` is not in this build yet."
                    if run.returncode != 69 or refusal not in run.stderr:
                        stale.append(f"{place}: `velmor {command}` is built (exit "
                                     f"{run.returncode})")
        self.assertEqual(stale, [], "\n".join(stale))

    def test_every_build_path_is_one_the_build_makes(self):
        trees = build_trees()
        stale = []
        for path in pages():
            for place, line in lines_of(path):
                for rest in BUILD_PATH.findall(line):
                    first = rest.split("/", 1)[0]
                    # build/bin/velmor is the default tree's program; build/<tree>/... another's.
                    if first in trees or first == "bin":
                        continue
                    stale.append(f"{place}: build/{rest} is not a folder the build makes")
        self.assertEqual(stale, [], "\n".join(stale))


if __name__ == "__main__":
    unittest.main()
