#!/usr/bin/env python3
"""scripts/tidy-cached on a two-file checkout, with a stand-in clang-tidy that logs each file it
is run on and reports a finding in any file that says FINDING."""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "tidy-cached"
COMPILER = shutil.which("c++") or shutil.which("g++")

FAKE_TIDY = f"""#!{sys.executable}
import os, re, sys
if sys.argv[1:] == ["--version"]:
    print("fake clang-tidy 1")
    sys.exit(0)
source = sys.argv[-1]
# A unity batch stands for the .cpp files it includes: each is logged and read.
text = open(source).read()
checked = re.findall(r'#include "(.*[.]cpp)"', text) or [source]
with open(os.environ["FAKE_TIDY_LOG"], "a") as log:
    log.write(" ".join(checked) + "\\n")
found = False
for name in checked:
    if "FINDING" in open(name).read():
        print(name + ":1:1: error: planted finding [bugprone-planted]")
        found = True
sys.exit(1 if found else 0)
"""

FILES = {
    ".clang-tidy": "Checks: '-*,bugprone-*'\n",
    "src/a/a.cpp":
        '#include "a/only_a.hpp"\n#include "shared.hpp"\n// about a\nint a() { return 1; }\n',
    "src/b/b.cpp": '#include "shared.hpp"\nint b() { return 2; }\n',
    "src/include/a/only_a.hpp": "inline int only_a() { return 3; }\n",
    "src/include/shared.hpp": "inline int shared() { return 4; }\n",
    "tests/t.cpp": "int t() { return 5; }\n",
}


def make_checkout(root):
    for name, text in FILES.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    write_database(root)


def write_database(root):
    build = root / "build" / "tidy"
    build.mkdir(parents=True, exist_ok=True)
    entries = [{
        "directory": str(build),
        "command": f"{COMPILER} -I{root}/src/include -std=c++20 -o {name}.o -c {root}/{name}",
        "file": f"{root}/{name}",
    } for name in ("src/a/a.cpp", "src/b/b.cpp", "tests/t.cpp")]
    (build / "compile_commands.json").write_text(json.dumps(entries))


@unittest.skipIf(COMPILER is None, "no C++ compiler to preprocess with")
class TidyCached(unittest.TestCase):
    def setUp(self):
        self.temporary = tempfile.TemporaryDirectory()
        self.base = pathlib.Path(self.temporary.name)
        self.checkout = self.base / "checkout"
        make_checkout(self.checkout)
        self.fake = self.base / "fake-clang-tidy"
        self.fake.write_text(FAKE_TIDY)
        self.fake.chmod(0o755)
        self.log = self.base / "tidy.log"

    def write_database(self, root):
        write_database(root)

    def tearDown(self):
        self.temporary.cleanup()

    def run_tidy(self, checkout=None):
        """Runs the script; returns the completed run and the checkout's files it checked."""
        checkout = checkout or self.checkout
        self.log.write_text("")
        env = {**os.environ, "VELMOR_TIDY_CACHE": str(self.base / "cache"),
               "FAKE_TIDY_LOG": str(self.log)}
        done = subprocess.run([sys.executable, str(SCRIPT), "--checkout", str(checkout),
                               "--clang-tidy", str(self.fake), "-j", "2"],
                              capture_output=True, text=True, env=env)
        self.runs = self.log.read_text().splitlines()
        checked = {os.path.relpath(name, checkout) for name in self.log.read_text().split()}
        return done, checked

    def edit(self, name, old, new):
        path = self.checkout / name
        path.write_text(path.read_text().replace(old, new))

    def test_only_files_whose_inputs_changed_are_checked_again(self):
        touch = lambda: os.utime(self.checkout / "src/b/b.cpp", (1e9, 1e9))
        steps = [
            ("cold cache", lambda: None, {"src/a/a.cpp", "src/b/b.cpp"}),
            ("nothing changed", lambda: None, set()),
            ("comment in a.cpp", lambda: self.edit("src/a/a.cpp", "about a", "on a"),
             {"src/a/a.cpp"}),
            ("b.cpp touched", touch, set()),
            ("header only a.cpp includes",
             lambda: self.edit("src/include/a/only_a.hpp", "3", "33"), {"src/a/a.cpp"}),
            ("comment in a header, lines unmoved",
             lambda: self.edit("src/include/shared.hpp", "}\n", "}  // NOLINT\n"),
             {"src/a/a.cpp", "src/b/b.cpp"}),
            (".clang-tidy", lambda: self.edit(".clang-tidy", "bugprone-*", "performance-*"),
             {"src/a/a.cpp", "src/b/b.cpp"}),
        ]
        for what, change, expected in steps:
            with self.subTest(what):
                change()
                done, checked = self.run_tidy()
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(checked, expected)
                self.assertIn(f"tidy: 2 files, {len(expected)} checked, {2 - len(expected)} "
                              "from the cache", done.stderr)

    def test_a_clone_in_another_folder_hits_the_cache(self):
        self.run_tidy()
        clone = self.base / "elsewhere" / "clone"
        shutil.copytree(self.checkout, clone)
        self.write_database(clone)
        done, checked = self.run_tidy(clone)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(checked, set())

    def test_a_finding_fails_the_run_on_every_run(self):
        self.edit("src/a/a.cpp", "about a", "FINDING")
        for run in ("first", "second"):
            with self.subTest(run):
                done, checked = self.run_tidy()
                self.assertEqual(done.returncode, 1)
                self.assertIn("a.cpp:1:1: error: planted finding", done.stdout)
                self.assertNotIn("b.cpp", done.stdout)
                self.assertEqual(checked, {"src/a/a.cpp"} if run == "second" else
                                 {"src/a/a.cpp", "src/b/b.cpp"})


def write_unity_database(root):
    """A unity build's database: a.cpp and b.cpp in one batch, beside a file the build
    generates, as CMake writes it; tests/t.cpp alone."""
    build = root / "build" / "tidy"
    batch = build / "src" / "CMakeFiles" / "lib.dir" / "Unity" / "unity_0_cxx.cxx"
    batch.parent.mkdir(parents=True, exist_ok=True)
    (build / "stamp.cpp").write_text("int stamp() { return 6; }\n")
    batch.write_text("/* generated by CMake */\n\n" + "".join(
        f'#include "{name}"\n\n'
        for name in (root / "src/a/a.cpp", root / "src/b/b.cpp", build / "stamp.cpp")))
    entries = [{
        "directory": str(build),
        "command": f"{COMPILER} -I{root}/src/include -std=c++20 -o {name}.o -c {name}",
        "file": str(name),
    } for name in (batch, root / "tests/t.cpp")]
    (build / "compile_commands.json").write_text(json.dumps(entries))
    return build / "tidy-batches" / batch.relative_to(build)


@unittest.skipIf(COMPILER is None, "no C++ compiler to preprocess with")
class TidyCachedUnity(TidyCached):
    """The same checkout compiled as a unity build: a batch's src/ files are checked together."""

    def setUp(self):
        super().setUp()
        self.copy = write_unity_database(self.checkout)

    def write_database(self, root):
        write_unity_database(root)

    # The cases of plain sources that tell files of one batch apart do not apply.
    test_only_files_whose_inputs_changed_are_checked_again = None
    test_a_finding_fails_the_run_on_every_run = None

    def test_a_batch_is_checked_in_one_run_and_again_when_any_of_its_files_changes(self):
        steps = [
            ("cold cache", lambda: None, True),
            ("nothing changed", lambda: None, False),
            ("comment in b.cpp", lambda: self.edit("src/b/b.cpp", "int b", "// b\nint b"), True),
            ("header only a.cpp includes",
             lambda: self.edit("src/include/a/only_a.hpp", "3", "33"), True),
        ]
        for what, change, checked_again in steps:
            with self.subTest(what):
                change()
                done, checked = self.run_tidy()
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(self.runs, [f"{self.checkout}/src/a/a.cpp "
                                             f"{self.checkout}/src/b/b.cpp"] if checked_again
                                 else [])
                self.assertIn("tidy: 2 files, " + ("2 checked, 0" if checked_again else
                                                   "0 checked, 2") + " from the cache",
                              done.stderr)

    def test_the_copy_holds_only_src_files_each_include_marked(self):
        self.run_tidy()
        includes = [line for line in self.copy.read_text().splitlines() if "#include" in line]
        self.assertEqual(includes, [f'#include "{self.checkout}/src/{name}"'
                                    for name in ("a/a.cpp", "b/b.cpp")])
        self.assertEqual(self.copy.read_text().count(
            "// NOLINTNEXTLINE(bugprone-suspicious-include)\n#include"), 2)

    def test_a_finding_in_a_batched_file_fails_the_run_on_every_run(self):
        self.edit("src/b/b.cpp", "int b", "// FINDING\nint b")
        for run in ("first", "second"):
            with self.subTest(run):
                done, _ = self.run_tidy()
                self.assertEqual(done.returncode, 1)
                self.assertIn("b.cpp:1:1: error: planted finding", done.stdout)
                self.assertNotIn("a.cpp:1:1", done.stdout)


if __name__ == "__main__":
    unittest.main()
