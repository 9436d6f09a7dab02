#!/usr/bin/env python3
"""scripts/windows-libraries: --verify-sources on a source package made here (a .dsc pinning the
SHA-256 of its files, with the files as pinned or not); the choice of the source version to build
from a made-up archive listing; and the -dev packages `scripts/setup windows` brings up, with
dpkg-query and apt-cache stood in for by scripts that answer from made-up tables."""
import hashlib
import json
import os
import pathlib
import stat
import subprocess
import tempfile
import textwrap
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


def showsrc(versions):
    """An `apt-cache showsrc` listing: one stanza per (source, version)."""
    return "".join(f"Package: {source}\nBinary: {source}-dev\nVersion: {version}\n"
                   "Format: 3.0 (quilt)\n\n" for source, version in versions)


def choose(source, installed, listing):
    return subprocess.run([str(SCRIPT), "--choose-version", source, installed], input=listing,
                          capture_output=True, text=True)


class ChooseVersion(unittest.TestCase):
    def test_the_installed_version_else_the_newest_of_its_upstream_version(self):
        cases = {
            # The archive still has the installed version: it is built, though newer ones exist.
            "installed present": ("1.6.39-2+deb12u4",
                                  ["1.6.39-2+deb12u4", "1.6.39-2+deb12u6"], "1.6.39-2+deb12u4"),
            # Gone: the newest revision of the same upstream version, in Debian's order (u10 is
            # newer than u9, though it sorts before it as text).
            "installed gone": ("1.6.39-2+deb12u4",
                               ["1.6.39-2+deb12u5", "1.6.39-2+deb12u10", "1.6.39-2+deb12u9"],
                               "1.6.39-2+deb12u10"),
            # Another upstream version, newer though it is, is not taken for this one.
            "other upstream versions beside": ("0.10.6-0+deb12u1",
                                               ["0.10.6-0+deb12u2", "0.10.7-1", "0.11.0-1"],
                                               "0.10.6-0+deb12u2"),
            # The epoch is part of the upstream version: 2.1.5 without it is another.
            "epoch": ("1:2.1.5-2", ["2.1.5-9", "1:2.1.5-3"], "1:2.1.5-3"),
            # A native package's version has no revision.
            "native": ("3.11.2", ["3.11.2", "3.11.3"], "3.11.2"),
        }
        for case, (installed, available, expected) in cases.items():
            with self.subTest(case):
                listing = showsrc([("other", "9.9-1")] + [("libx", v) for v in available])
                done = choose("libx", installed, listing)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, f"{expected}\n")
                # What differs from the installed version is said.
                self.assertEqual(installed in done.stderr, expected != installed, done.stderr)

    def test_nothing_of_the_upstream_version_stops_naming_what_the_archive_has(self):
        cases = {
            "other upstream versions only": (
                showsrc([("openssl", "3.0.17-1~deb12u2"), ("openssl", "3.0.20-1~deb12u2")]),
                ["3.0.17-1~deb12u2", "3.0.20-1~deb12u2"]),
            # Another source package's versions are not this one's.
            "only another package has it": (showsrc([("libssl", "3.0.19-1~deb12u2")]),
                                            ["nothing"]),
            "an empty listing": ("", ["nothing"]),
        }
        for case, (listing, named) in cases.items():
            with self.subTest(case):
                done = choose("openssl", "3.0.19-1~deb12u2", listing)
                self.assertNotEqual(done.returncode, 0)
                self.assertEqual(done.stdout, "")
                for text in ["openssl", "3.0.19-1~deb12u2", "upstream version 3.0.19", *named]:
                    self.assertIn(text, done.stderr)


# Stand-ins for dpkg-query and apt-cache that answer from the JSON tables in STAND_IN_DATA.
STAND_IN = textwrap.dedent("""\
    #!/usr/bin/env python3
    import json, os, sys
    data = json.load(open(os.environ["STAND_IN_DATA"]))
    tool, words = os.path.basename(sys.argv[0]), sys.argv[1:]
    if tool == "dpkg-query":
        for dev in words[2:]:
            source, version = data["installed"][dev]
            print(f"{dev} installed {source} {version}")
    elif words[0] == "showsrc":
        for source in words[2:]:
            for version in data["archive"].get(source, []):
                print(f"Package: {source}\\nVersion: {version}\\n")
    elif words[0] == "policy":
        print(f"{words[1]}:\\n  Installed: x\\n  Candidate: {data['candidate'][words[1]]}")
    elif words[0] == "show":
        dev, version = words[1].split("=")
        source = data["candidate_source"].get(dev)
        print(f"Package: {dev}\\nSource: {source}\\nVersion: {version}" if source
              else f"Package: {dev}\\nVersion: {version}")
    """)

DEV_PACKAGES = {
    "zlib1g-dev": "zlib", "libpng-dev": "libpng1.6", "libjpeg62-turbo-dev": "libjpeg-turbo",
    "libssl-dev": "openssl", "libssh-dev": "libssh", "libcurl4-openssl-dev": "curl",
    "libicu-dev": "icu", "libfmt-dev": "fmtlib", "libpugixml-dev": "pugixml",
    "nlohmann-json3-dev": "nlohmann-json3", "libeigen3-dev": "eigen3",
}


class DevUpgrades(unittest.TestCase):
    """Every library at 1.0-1 installed and in the archive, but for the cases' own."""

    def dev_upgrades(self, installed, archive, candidate, candidate_source=None, pins=""):
        tables = {
            "installed": {dev: [source, "1.0-1"] for dev, source in DEV_PACKAGES.items()},
            "archive": {source: ["1.0-1"] for source in DEV_PACKAGES.values()},
            "candidate": {dev: "1.0-1" for dev in DEV_PACKAGES},
            "candidate_source": candidate_source or {},
        }
        for dev, version in installed.items():
            tables["installed"][dev][1] = version
        tables["archive"].update(archive)
        tables["candidate"].update(candidate)
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder)
            for tool in ("dpkg-query", "apt-cache"):
                (folder / tool).write_text(STAND_IN)
                (folder / tool).chmod(stat.S_IRWXU)
            (folder / "data.json").write_text(json.dumps(tables))
            env = dict(os.environ, STAND_IN_DATA=str(folder / "data.json"),
                       PATH=f"{folder}:{os.environ['PATH']}",
                       VELMOR_WINDOWS_SOURCE_VERSIONS=pins)
            return subprocess.run([str(SCRIPT), "--dev-upgrades"], capture_output=True,
                                  text=True, env=env)

    def test_only_a_dev_package_without_its_upstream_source_is_brought_up(self):
        done = self.dev_upgrades(
            installed={"libssl-dev": "3.0.19-1", "libpng-dev": "1.6.39-2+deb12u4"},
            archive={"openssl": ["3.0.17-1", "3.0.22-1"], "libpng1.6": ["1.6.39-2+deb12u6"]},
            candidate={"libssl-dev": "3.0.22-1", "libpng-dev": "1.6.39-2+deb12u6"})
        self.assertEqual(done.returncode, 0, done.stderr)
        # libpng has another revision of its upstream version: it stays as it is.
        self.assertEqual(done.stdout, "libssl-dev=3.0.22-1\n")

    def test_a_candidate_of_another_source_version_is_looked_up_by_that_version(self):
        # A binary rebuild (+b1) names its source version in its Source field.
        done = self.dev_upgrades(
            installed={"libssl-dev": "3.0.19-1"}, archive={"openssl": ["3.0.22-1"]},
            candidate={"libssl-dev": "3.0.22-1+b1"},
            candidate_source={"libssl-dev": "openssl (3.0.22-1)"})
        self.assertEqual(done.stdout, "libssl-dev=3.0.22-1+b1\n", done.stderr)

    def test_what_cannot_be_brought_up_is_said_and_a_pin_needs_nothing(self):
        cases = {
            # The archive lacks the candidate's source too (a mirror without the security
            # archive's sources).
            "candidate without source": ("", ["openssl", "3.0.19-1", "3.0.22-1",
                                              "VELMOR_WINDOWS_SOURCE_VERSIONS"]),
            "pinned": ("openssl=3.0.17-1", []),
        }
        for case, (pins, said) in cases.items():
            with self.subTest(case):
                done = self.dev_upgrades(
                    installed={"libssl-dev": "3.0.19-1"}, archive={"openssl": ["3.0.17-1"]},
                    candidate={"libssl-dev": "3.0.22-1"}, pins=pins)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, "")
                for text in said:
                    self.assertIn(text, done.stderr)


if __name__ == "__main__":
    unittest.main()
