#!/usr/bin/env python3
"""scripts/check-wide-objects on small objects built with -mavx2 by the build machine's GCC (ELF),
by MinGW-w64's GCC (COFF, where it is installed) and by clang with AddressSanitizer: each way a
wide object lets a caller without AVX2 run its code is found, and an object that keeps all its
code behind its entry point passes."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-wide-objects"

# Each source's wide file and what the check must say of it (None: nothing).
CASES = {
    "inline.cpp": ("inline int twice(int x) { return 2 * x; }\n"
                   "int (*entry())(int) { return &twice; }\n", "may pick for every caller"),
    "template.cpp": ("template <class T> T sum(T a, T b) { return a + b; }\n"
                     "int (*entry())(int, int) { return &sum<int>; }\n",
                     "may pick for every caller"),
    "initialiser.cpp": ("int seed();\nint value = seed();\nint entry() { return value; }\n",
                        "static initialiser"),
    "guard.cpp": ("int seed();\nint entry() { static int once = seed(); return once; }\n",
                  "static made at run time"),
    "clean.cpp": ("namespace {\nint thrice(int x) { return 3 * x; }\n"
                  "struct Set { int (*f)(int); };\nconstinit const Set set{thrice};\n}\n"
                  "const void* entry() { return &set; }\n", None),
}

# Compiler, nm and objdump of each toolchain tried.
TOOLCHAINS = {
    "GCC, ELF": (["g++", "-O1"], "nm", "objdump"),
    "MinGW-w64 GCC, COFF": (["x86_64-w64-mingw32-g++", "-O1"], "x86_64-w64-mingw32-nm",
                            "x86_64-w64-mingw32-objdump"),
    "clang with AddressSanitizer": (["clang++-22", "-O1", "-fsanitize=address"], "llvm-nm",
                                    "llvm-objdump"),
}


class CheckWideObjects(unittest.TestCase):
    def setUp(self):
        self.temporary = tempfile.TemporaryDirectory()
        self.folder = pathlib.Path(self.temporary.name)

    def tearDown(self):
        self.temporary.cleanup()

    def check(self, nm, objdump, wide, objects):
        return subprocess.run([sys.executable, str(SCRIPT), "--nm", nm, "--objdump", objdump,
                               "--wide", *wide, "--", *map(str, objects)],
                              capture_output=True, text=True)

    def test_each_fault_is_found_in_each_format(self):
        tried = 0
        for name, (compiler, nm, objdump) in TOOLCHAINS.items():
            if not all(shutil.which(tool) for tool in (compiler[0], nm, objdump)):
                continue
            tried += 1
            for source, (text, finding) in CASES.items():
                with self.subTest(toolchain=name, source=source):
                    path = self.folder / name.replace(" ", "_") / source
                    path.parent.mkdir(exist_ok=True)
                    path.write_text(text)
                    obj = path.with_name(source + ".o")
                    subprocess.run([*compiler, "-std=c++20", "-mavx2", "-c", str(path), "-o",
                                    str(obj)], check=True)
                    # The other sources' objects are given too, as a library's are.
                    done = self.check(nm, objdump, [source], sorted(path.parent.glob("*.o")))
                    if finding is None:
                        self.assertEqual(done.returncode, 0, done.stderr)
                    else:
                        self.assertEqual(done.returncode, 1, done.stderr)
                        self.assertIn(finding, done.stderr)
        self.assertGreater(tried, 0, "no toolchain to build the objects with")

    def test_a_wide_source_without_its_object_fails(self):
        (self.folder / "other.cpp.o").write_bytes(b"")
        done = self.check("nm", "objdump", ["kernels_v3.cpp"], [self.folder / "other.cpp.o"])
        self.assertEqual(done.returncode, 1)
        self.assertIn("0 objects of kernels_v3.cpp", done.stderr)


if __name__ == "__main__":
    unittest.main()
