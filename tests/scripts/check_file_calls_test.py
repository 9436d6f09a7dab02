#!/usr/bin/env python3
"""scripts/check-file-calls on a small tree: the disk-touching std::filesystem calls outside the
platform's file layer are listed with their place; path arithmetic and the layer itself pass."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-file-calls"


class CheckFileCalls(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as root:
            for name, text in files.items():
                path = pathlib.Path(root) / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
            return subprocess.run([sys.executable, str(SCRIPT), root], capture_output=True,
                                  text=True)

    def test_the_layer_and_path_arithmetic_pass(self):
        done = self.check({
            "src/platform/os/file_system.cpp": "return fs::exists(path, error);\n",
            "src/cli/run.cpp": ("fs::path p = fs::absolute(given).lexically_normal();\n"
                                "if (os::exists(p, ec)) fs::copy_options o{};\n"
                                "// fs::remove(p) is left to the layer\n"),
        })
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_plain_calls_are_listed_with_their_place(self):
        done = self.check({
            "src/cli/run.cpp": ("#include <filesystem>\n"
                                "  if (std::filesystem::is_directory(p, ec)) fs::remove (p);\n"),
            "src/package/walk.hpp": "for (fs::recursive_directory_iterator it(p); ;) {}\n",
        })
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout.splitlines(), [
            "src/cli/run.cpp:2: if (std::filesystem::is_directory(p, ec)) fs::remove (p);"
            "  (use os::is_directory, which reaches long names on Windows)",
            "src/cli/run.cpp:2: if (std::filesystem::is_directory(p, ec)) fs::remove (p);"
            "  (use os::remove, which reaches long names on Windows)",
            "src/package/walk.hpp:1: for (fs::recursive_directory_iterator it(p); ;) {}"
            "  (use os::FolderIterator, which reaches long names on Windows)",
        ])


if __name__ == "__main__":
    unittest.main()
