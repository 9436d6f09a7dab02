#!/usr/bin/env python3
"""scripts/package-release, run twice on the same two programs: the archives' listings, what
they carry, that the programs are packed stripped with their symbols beside the archives, that
the two runs wrote the same bytes, and that SHA256SUMS checks them; and the real program, stripped
as a release strips it, running the example inspection.

    package_release_test.py <the velmor program>

The Linux program packed is a small C program, compiled with debug information, that runs the
real program, so the version and the notices are the real program's answers while the archives
stay small; the Windows program is a small program of the same kind that objcopy turns into a PE
file, carrying the build record's texts.
"""
import atexit
import importlib.machinery
import importlib.util
import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "package-release"
PROGRAM = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else ROOT / "build" / "bin" / "velmor")
EPOCH = 1700000000  # 2023-11-14 22:13:20 UTC


# The home folder the packaging runs see: one no file of the test names by chance (the checkout,
# and so the programs made here, may well lie under the real one).
HOME = tempfile.mkdtemp(prefix="velmor-release-home-")
atexit.register(shutil.rmtree, HOME, True)


def package(linux, windows, out, script=SCRIPT):
    return subprocess.run([sys.executable, str(script), str(linux), str(windows), str(out)],
                          capture_output=True, text=True,
                          env={**os.environ, "SOURCE_DATE_EPOCH": str(EPOCH), "HOME": HOME})


def compile_c(source, out, *flags):
    c_file = out.with_suffix(".c")
    c_file.write_text(source)
    subprocess.run(["cc", "-g", "-O0", *flags, "-o", str(out), str(c_file)], check=True)


def sections(program):
    """The section names of a program, as objdump lists them."""
    listing = subprocess.run(["objdump", "-h", str(program)], capture_output=True, text=True,
                             check=True).stdout
    rows = [line.split() for line in listing.splitlines()]
    return {row[1] for row in rows if len(row) > 1 and row[0].isdigit()}


def symbols(program):
    done = subprocess.run(["nm", str(program)], capture_output=True, text=True)
    return {line.split()[-1] for line in done.stdout.splitlines() if line.strip()}


def debug_link(program):
    """(file name, CRC) that a program's .gnu_debuglink names."""
    with tempfile.TemporaryDirectory() as folder:
        out = pathlib.Path(folder) / "link"
        subprocess.run(["objcopy", "--dump-section", f".gnu_debuglink={out}", str(program)],
                       check=True, capture_output=True)
        data = out.read_bytes()
    name = data[:data.index(b"\0")].decode()
    return name, struct.unpack("<I", data[-4:])[0]


def committed_bytes(commit, name, root=ROOT):
    return subprocess.run(["git", "-C", str(root), "cat-file", "blob", f"{commit}:{name}"],
                          check=True, capture_output=True).stdout


def pe_time_stamp(data):
    return struct.unpack_from("<I", data, struct.unpack_from("<I", data, 0x3C)[0] + 8)[0]


class PackageRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        work = pathlib.Path(cls.folder.name)
        cls.linux = work / "velmor"
        real = json.dumps(str(PROGRAM.resolve()))
        compile_c("#include <unistd.h>\n"
                  "int main(int argc, char **argv) {\n"
                  f"  (void)argc; argv[0] = {real}; execv(argv[0], argv); return 127;\n"
                  "}\n", cls.linux)
        answer = subprocess.run([str(PROGRAM), "version", "--json"], capture_output=True,
                                check=True).stdout
        cls.version, cls.commit = json.loads(answer)["version"], json.loads(answer)["commit"]
        # Its build record's texts, as a build of the same release carries them.
        elf = work / "windows-elf"
        compile_c(f"const char version[] = {json.dumps(cls.version)};\n"
                  f"const char commit[] = {json.dumps(cls.commit)};\n"
                  "int main(void) { return version[0] == commit[0]; }\n", elf)
        cls.windows = work / "velmor.exe"
        subprocess.run(["objcopy", "-O", "pei-x86-64", str(elf), str(cls.windows)], check=True)
        cls.windows.chmod(0o600)  # the archive's modes do not follow the files'
        cls.outs = [work / "first", work / "second"]
        for out in cls.outs:
            done = package(cls.linux, cls.windows, out)
            assert done.returncode == 0, done.stderr
        cls.notices = subprocess.run([str(PROGRAM), "licenses"], capture_output=True,
                                     check=True).stdout
        cls.zip_name = f"velmor-{cls.version}-windows-x86_64.zip"
        cls.tar_name = f"velmor-{cls.version}-linux-x86_64.tar.gz"
        cls.linux_debug = f"velmor-{cls.version}-linux-x86_64.debug"
        cls.windows_debug = f"velmor-{cls.version}-windows-x86_64.debug"
        top = f"velmor-{cls.version}"
        with zipfile.ZipFile(cls.outs[0] / cls.zip_name) as archive:
            cls.packed_exe = archive.read(f"{top}/velmor.exe")
            cls.packed_linux_in_zip = archive.read(f"{top}/builds/velmor-linux-x86_64")
        with tarfile.open(cls.outs[0] / cls.tar_name) as archive:
            cls.packed_linux = archive.extractfile(f"{top}/velmor").read()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def assert_examples(self, names, top, read):
        """Both archives carry the examples of the programs' commit, so that the first screen
        offers one."""
        committed = subprocess.run(["git", "-C", str(ROOT), "ls-tree", "-r", "--name-only",
                                    self.commit, "--", "examples"],
                                   check=True, capture_output=True, text=True).stdout.split()
        packed = [name[len(top):] for name in names
                  if name.startswith(top + "examples/") and not name.endswith("/")]
        self.assertEqual(sorted(packed), sorted(committed))
        self.assertIn("examples/shipped.toml", packed)
        for name in committed:
            self.assertEqual(read(top + name), committed_bytes(self.commit, name), name)

    def test_the_windows_zip_carries_the_linux_build_beside_the_program(self):
        top = f"velmor-{self.version}/"
        with zipfile.ZipFile(self.outs[0] / self.zip_name) as archive:
            listing = [(i.filename, i.external_attr >> 16, i.date_time, i.create_system)
                       for i in archive.infolist() if not i.filename.startswith(top + "examples/")]
            self.assert_examples(archive.namelist(), top, archive.read)
            when = (2023, 11, 14, 22, 13, 20)
            self.assertEqual(listing, [
                (top, 0o40755, when, 3),
                (top + "LICENSES.md", 0o100644, when, 3),
                (top + "README.txt", 0o100644, when, 3),
                (top + "builds/", 0o40755, when, 3),
                (top + "builds/velmor-linux-x86_64", 0o100755, when, 3),
                (top + "velmor.exe", 0o100755, when, 3),
            ])
            # The Linux build it carries is the tarball's program, byte for byte.
            self.assertEqual(self.packed_linux_in_zip, self.packed_linux)
            self.assertEqual(archive.read(top + "LICENSES.md"), self.notices)
            readme = archive.read(top + "README.txt").decode()
            self.assertIn(f"Velmor {self.version}\n", readme)
            self.assertIn("velmor.exe target install", readme)
            self.assertNotIn("{version}", readme)

    def test_the_linux_tarball_carries_the_program_and_its_notices(self):
        top = f"velmor-{self.version}"
        with tarfile.open(self.outs[0] / self.tar_name) as archive:
            listing = [(m.name, m.type, m.mode, m.uid, m.gid, m.uname, m.gname, m.mtime)
                       for m in archive.getmembers() if not m.name.startswith(top + "/examples")]
            self.assert_examples([m.name + ("/" if m.isdir() else "") for m in archive.getmembers()],
                                 top + "/", lambda name: archive.extractfile(name).read())
            self.assertEqual(listing, [
                (top, tarfile.DIRTYPE, 0o755, 0, 0, "root", "root", EPOCH),
                (top + "/LICENSES.md", tarfile.REGTYPE, 0o644, 0, 0, "root", "root", EPOCH),
                (top + "/velmor", tarfile.REGTYPE, 0o755, 0, 0, "root", "root", EPOCH),
            ])
            self.assertEqual(archive.extractfile(top + "/LICENSES.md").read(), self.notices)
        header = (self.outs[0] / self.tar_name).read_bytes()[:10]
        self.assertEqual(header[3] & 0x08, 0, "gzip keeps a file name")
        self.assertEqual(header[4:8], b"\0\0\0\0", "gzip keeps a time")

    def test_the_programs_are_packed_stripped_and_link_their_symbols_in_dist(self):
        work = pathlib.Path(self.folder.name)
        for packed, original, debug_name in (
                (self.packed_linux, self.linux, self.linux_debug),
                (self.packed_exe, self.windows, self.windows_debug)):
            with self.subTest(debug_name):
                program = work / f"packed-{debug_name}"
                program.write_bytes(packed)
                debug = self.outs[0] / debug_name
                self.assertLess(len(packed), original.stat().st_size)
                self.assertIn(".text", sections(program))
                self.assertNotIn(".debug_info", sections(program))
                self.assertIn(".debug_info", sections(debug))
                self.assertNotIn("main", symbols(program))
                self.assertIn("main", symbols(debug))
                # The link names the file in dist/ and carries its CRC, as a debugger checks it.
                self.assertEqual(debug_link(program),
                                 (debug_name, zlib.crc32(debug.read_bytes())))
        # objcopy stamps a PE file with the time it runs: the files keep the link's stamp.
        self.assertEqual(pe_time_stamp(self.packed_exe),
                         pe_time_stamp(self.windows.read_bytes()))
        self.assertEqual(pe_time_stamp((self.outs[0] / self.windows_debug).read_bytes()),
                         pe_time_stamp(self.windows.read_bytes()))
        # The stripped program still runs: it answers its version.
        program = work / "packed-velmor"
        program.write_bytes(self.packed_linux)
        program.chmod(0o700)
        answer = subprocess.run([str(program), "version", "--json"], capture_output=True,
                                check=True).stdout
        self.assertEqual(json.loads(answer)["commit"], self.commit)

    def test_a_checkout_changed_since_its_commit_packs_what_the_commit_holds(self):
        """The examples and the README come from the programs' commit: a checkout whose work tree
        was changed after it packs the same archives as one that was not."""
        with tempfile.TemporaryDirectory() as folder:
            clone = pathlib.Path(folder) / "checkout"
            subprocess.run(["git", "clone", "-q", "--shared", "--no-checkout", str(ROOT),
                            str(clone)], check=True)
            subprocess.run(["git", "-C", str(clone), "checkout", "-q", self.commit, "--",
                            "examples", "docs/release"], check=True)
            (clone / "scripts").mkdir()
            shutil.copy(SCRIPT, clone / "scripts" / "package-release")
            (clone / "examples" / "shipped.toml").write_text("changed after the commit\n")
            (clone / "examples" / "not-committed.toml").write_text("never committed\n")
            (clone / "docs" / "release" / "README.txt").write_text("changed after the commit\n")
            out = pathlib.Path(folder) / "out"
            done = package(self.linux, self.windows, out, clone / "scripts" / "package-release")
            self.assertEqual(done.returncode, 0, done.stderr)
            for name in (self.zip_name, self.tar_name):
                self.assertEqual((out / name).read_bytes(), (self.outs[0] / name).read_bytes(),
                                 name)

    def test_two_runs_write_the_same_bytes_and_the_sums_check_them(self):
        names = sorted(p.name for p in self.outs[0].iterdir())
        self.assertEqual(names, sorted(["SHA256SUMS", self.tar_name, self.zip_name,
                                        self.linux_debug, self.windows_debug]))
        for name in names:
            self.assertEqual((self.outs[0] / name).read_bytes(),
                             (self.outs[1] / name).read_bytes(), name)
        sums = (self.outs[0] / "SHA256SUMS").read_text()
        self.assertEqual([line.split("  ")[1] for line in sums.splitlines()],
                         [name for name in names if name != "SHA256SUMS"])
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
        # Built against libraries under the builder's home folder, whose path stayed in it.
        homely = work / "homely.exe"
        homely.write_bytes(b"MZ\x00" + self.version.encode() + b"\x00" + self.commit.encode() +
                           f"\x00{HOME}/.cache/velmor/windows-prefix-0/include/fmt/core.h\x00".encode())
        cases = [
            (broken, self.windows, "version --json ended with exit code 3: no version here"),
            (self.linux, homely, f"homely.exe holds the path of the home folder it was built in "
                                 f"({HOME}/)"),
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



class StrippedProgram(unittest.TestCase):
    """The real program, stripped as a release strips it, runs the example inspection."""

    def test_runs_the_example_inspection(self):
        loader = importlib.machinery.SourceFileLoader("package_release", str(SCRIPT))
        spec = importlib.util.spec_from_loader("package_release", loader)
        release = importlib.util.module_from_spec(spec)
        loader.exec_module(release)
        with tempfile.TemporaryDirectory() as folder:
            work = pathlib.Path(folder)
            stripped, debug = release.split_symbols(PROGRAM.read_bytes(), "velmor.debug", work)
            program = work / "velmor"
            program.write_bytes(stripped)
            program.chmod(0o700)
            shutil.copytree(ROOT / "examples" / "hello", work / "hello")
            done = subprocess.run([str(program), "run", "hello"], cwd=work, capture_output=True,
                                  text=True, env={**os.environ, "VELMOR_HOME": str(work / "home")})
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("verdict pass", done.stdout)
            self.assertLess(len(stripped), PROGRAM.stat().st_size)
            self.assertTrue(debug)


if __name__ == "__main__":
    unittest.main()
