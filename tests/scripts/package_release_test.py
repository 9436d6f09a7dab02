#!/usr/bin/env python3
"""scripts/package-release, run twice on the same two programs: the archives' listings, what
they carry, that the two runs wrote the same bytes, and that SHA256SUMS checks them.

    package_release_test.py <the velmor program>

The Linux program packed is a small script that runs the real program, so the version and the
notices are the real program's answers while the archives stay small; the Windows program is a
few bytes standing in for it.
"""
import json
import os
import pathlib
import shlex
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "package-release"
PROGRAM = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else ROOT / "build" / "bin" / "velmor")
EPOCH = 1700000000  # 2023-11-14 22:13:20 UTC


def package(linux, windows, out):
    return subprocess.run([sys.executable, str(SCRIPT), str(linux), str(windows), str(out)],
                          capture_output=True, text=True,
                          env={**os.environ, "SOURCE_DATE_EPOCH": str(EPOCH)})


class PackageRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        work = pathlib.Path(cls.folder.name)
        cls.linux = work / "velmor"
        cls.linux.write_text(f"#!/bin/sh\nexec {shlex.quote(str(PROGRAM.resolve()))} \"$@\"\n")
        cls.linux.chmod(0o700)
        answer = subprocess.run([str(PROGRAM), "version", "--json"], capture_output=True,
                                check=True).stdout
        cls.version, cls.commit = json.loads(answer)["version"], json.loads(answer)["commit"]
        # Its build record's texts, as a build of the same release carries them.
        cls.windows = work / "velmor.exe"
        cls.windows.write_bytes(b"MZ\x90\x00 a stand-in\x00" + cls.version.encode() + b"\x00"
                                + cls.commit.encode() + b"\x00\xff")
        cls.windows.chmod(0o600)  # the archive's modes do not follow the files'
        cls.outs = [work / "first", work / "second"]
        for out in cls.outs:
            done = package(cls.linux, cls.windows, out)
            assert done.returncode == 0, done.stderr
        cls.notices = subprocess.run([str(PROGRAM), "licenses"], capture_output=True,
                                     check=True).stdout
        cls.zip_name = f"velmor-{cls.version}-windows-x86_64.zip"
        cls.tar_name = f"velmor-{cls.version}-linux-x86_64.tar.gz"

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_windows_zip_carries_the_linux_build_beside_the_program(self):
        top = f"velmor-{self.version}/"
        with zipfile.ZipFile(self.outs[0] / self.zip_name) as archive:
            listing = [(i.filename, i.external_attr >> 16, i.date_time, i.create_system)
                       for i in archive.infolist()]
            when = (2023, 11, 14, 22, 13, 20)
            self.assertEqual(listing, [
                (top, 0o40755, when, 3),
                (top + "LICENSES.md", 0o100644, when, 3),
                (top + "README.txt", 0o100644, when, 3),
                (top + "builds/", 0o40755, when, 3),
                (top + "builds/velmor-linux-x86_64", 0o100755, when, 3),
                (top + "velmor.exe", 0o100755, when, 3),
            ])
            self.assertEqual(archive.read(top + "builds/velmor-linux-x86_64"),
                             self.linux.read_bytes())
            self.assertEqual(archive.read(top + "velmor.exe"), self.windows.read_bytes())
            self.assertEqual(archive.read(top + "LICENSES.md"), self.notices)
            readme = archive.read(top + "README.txt").decode()
            self.assertIn(f"Velmor {self.version}\n", readme)
            self.assertIn("velmor.exe target install", readme)
            self.assertNotIn("{version}", readme)

    def test_the_linux_tarball_carries_the_program_and_its_notices(self):
        top = f"velmor-{self.version}"
        with tarfile.open(self.outs[0] / self.tar_name) as archive:
            listing = [(m.name, m.type, m.mode, m.uid, m.gid, m.uname, m.gname, m.mtime)
                       for m in archive.getmembers()]
            self.assertEqual(listing, [
                (top, tarfile.DIRTYPE, 0o755, 0, 0, "root", "root", EPOCH),
                (top + "/LICENSES.md", tarfile.REGTYPE, 0o644, 0, 0, "root", "root", EPOCH),
                (top + "/velmor", tarfile.REGTYPE, 0o755, 0, 0, "root", "root", EPOCH),
            ])
            self.assertEqual(archive.extractfile(top + "/velmor").read(), self.linux.read_bytes())
            self.assertEqual(archive.extractfile(top + "/LICENSES.md").read(), self.notices)
        header = (self.outs[0] / self.tar_name).read_bytes()[:10]
        self.assertEqual(header[3] & 0x08, 0, "gzip keeps a file name")
        self.assertEqual(header[4:8], b"\0\0\0\0", "gzip keeps a time")

    def test_two_runs_write_the_same_bytes_and_the_sums_check_them(self):
        names = sorted(p.name for p in self.outs[0].iterdir())
        self.assertEqual(names, ["SHA256SUMS", self.tar_name, self.zip_name])
        for name in names:
            self.assertEqual((self.outs[0] / name).read_bytes(),
                             (self.outs[1] / name).read_bytes(), name)
        sums = (self.outs[0] / "SHA256SUMS").read_text()
        self.assertEqual([line.split("  ")[1] for line in sums.splitlines()],
                         [self.tar_name, self.zip_name])
        check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=self.outs[0],
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_programs_that_are_not_one_release_leave_no_archives(self):
        work = pathlib.Path(self.folder.name)
        broken = work / "broken"
        broken.write_text("#!/bin/sh\necho 'no version here' >&2\nexit 3\n")
        broken.chmod(0o700)
        other = work / "other.exe"
        other.write_bytes(b"MZ\x00" + self.version.encode() + b"\x00 another commit\x00")
        cases = [
            (broken, self.windows, "version --json ended with exit code 3: no version here"),
            (self.linux, other, f"does not carry the commit {self.commit} of the Linux program"),
            (self.linux, work / "missing.exe", "missing.exe: No such file or directory"),
        ]
        for number, (linux, windows, message) in enumerate(cases):
            with self.subTest(message):
                out = work / f"refused-{number}"
                done = package(linux, windows, out)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)
                self.assertFalse(out.exists())

if __name__ == "__main__":
    unittest.main()
