#!/usr/bin/env python3
"""scripts/windows-libraries --verify-sources on a source package made here: a .dsc pinning the
SHA-256 of its files, with the files as pinned or not."""
import hashlib
import pathlib
import subprocess
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "windows-libraries"

ORIG = b"the upstream sources\n"
DEBIAN = b"the packaging\n"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def dsc_text(entries):
    lines = "".join(f" {digest} {size} {name}\n" for digest, size, name in entries)
    return ("Format: 3.0 (quilt)\nSource: tinylib\nVersion: 1.0-1\n"
            f"Checksums-Sha256:\n{lines}Files:\n 00000000000000000000000000000000 1 x\n")


class VerifySources(unittest.TestCase):
    def verify(self, entries, files):
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder)
            (folder / "tinylib_1.0-1.dsc").write_text(dsc_text(entries))
            for name, data in files.items():
                (folder / name).write_bytes(data)
            before = sorted(p.name for p in folder.iterdir())
            done = subprocess.run([str(SCRIPT), "--verify-sources", str(folder)],
                                  capture_output=True, text=True)
            # Checking unpacks and builds nothing: the folder holds just what it held.
            self.assertEqual(sorted(p.name for p in folder.iterdir()), before)
            return done

    def test_files_as_pinned_pass(self):
        done = self.verify(
            [(sha256(ORIG), len(ORIG), "tinylib_1.0.orig.tar.gz"),
             (sha256(DEBIAN), len(DEBIAN), "tinylib_1.0-1.debian.tar.xz")],
            {"tinylib_1.0.orig.tar.gz": ORIG, "tinylib_1.0-1.debian.tar.xz": DEBIAN})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "")

    def test_a_file_not_as_pinned_stops_naming_the_library_and_the_file(self):
        good = (sha256(DEBIAN), len(DEBIAN), "tinylib_1.0-1.debian.tar.xz")
        files = {"tinylib_1.0.orig.tar.gz": ORIG, "tinylib_1.0-1.debian.tar.xz": DEBIAN}
        cases = {
            "wrong digest": ([(sha256(b"other"), len(ORIG), "tinylib_1.0.orig.tar.gz"), good],
                             files, "tinylib_1.0.orig.tar.gz"),
            "file missing": ([good, (sha256(ORIG), len(ORIG), "tinylib_1.0.orig.tar.gz")],
                             {"tinylib_1.0-1.debian.tar.xz": DEBIAN}, "tinylib_1.0.orig.tar.gz"),
            "path outside the folder": ([good, (sha256(ORIG), len(ORIG), "../orig.tar.gz")],
                                        files, "../orig.tar.gz"),
            "no digest at all": ([], files, "Checksums-Sha256"),
        }
        for case, (entries, present, named) in cases.items():
            with self.subTest(case):
                done = self.verify(entries, present)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn("tinylib", done.stderr)
                self.assertIn(named, done.stderr)

    def test_a_folder_without_a_dsc_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            done = subprocess.run([str(SCRIPT), "--verify-sources", folder],
                                  capture_output=True, text=True)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("no .dsc", done.stderr)


if __name__ == "__main__":
    unittest.main()
