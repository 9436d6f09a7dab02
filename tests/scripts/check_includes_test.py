#!/usr/bin/env python3
"""scripts/check-includes on a small tree of three layered libraries: c uses b, b uses a."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-includes"

LIBRARIES = {
    "a": "velmor_library(a DEPS Threads::Threads)\n",
    "b": "velmor_library(b EXCLUDE main.cpp DEPS ${VELMOR_FMT}\n               velmor_a)\n",
    "c": "velmor_library(c DEPS velmor_b)\n# velmor_library(c DEPS velmor_a) is how it once was\n",
}


class CheckIncludes(unittest.TestCase):
    def check(self, files, libraries=LIBRARIES):
        with tempfile.TemporaryDirectory() as root:
            for lib, cmake in libraries.items():
                (pathlib.Path(root) / "src" / lib).mkdir(parents=True)
                (pathlib.Path(root) / "src" / lib / "CMakeLists.txt").write_text(cmake)
            for name, text in files.items():
                path = pathlib.Path(root) / "src" / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text)
            return subprocess.run([sys.executable, str(SCRIPT), root], capture_output=True,
                                  text=True)

    def test_includes_within_the_closure_pass(self):
        done = self.check({
            "c/user.cpp": '#include "c/user.hpp"\n#include "a/base.hpp"\n#include "b/mid.hpp"\n',
            "b/inner/deep.hpp": '#include "a/base.hpp"\n#include "fmt/format.h"\n',
            "a/base.hpp": "#include <b/not_a_header_of_b.h>\n#include <vector>\n",
        })
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_includes_across_the_layers_are_listed_with_their_place(self):
        done = self.check({
            "a/base.cpp": '#include "a/base.hpp"\n\n  #  include "c/user.hpp"\n',
            "b/inner/deep.hpp": '// top\n#include "c/user.hpp"\n',
            "a/kernels_body.inc": '#include <c/include/c/face.hpp>\n#include <c/face.hpp>\n',
            "c/include/c/face.hpp": "",
            "c/user.hpp": "",
        })
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout.splitlines(), [
            'src/a/base.cpp:3: #  include "c/user.hpp"  (a does not depend on c)',
            'src/a/kernels_body.inc:1: #include <c/include/c/face.hpp>  (a does not depend on c)',
            'src/a/kernels_body.inc:2: #include <c/face.hpp>  (a does not depend on c)',
            'src/b/inner/deep.hpp:2: #include "c/user.hpp"  (b does not depend on c)',
        ])

    def test_a_library_nested_in_another_folder_has_its_own_layer(self):
        done = self.check({
            "a/base.cpp": '#include "os/file.hpp"\n',
            "a/os/file.cpp": '#include "os/file.hpp"\n#include "a/base.hpp"\n',
            "a/os/include/os/file.hpp": "",
            "c/user.cpp": "#include <os/file.hpp>\n",
        }, {**LIBRARIES, "a": "velmor_library(a EXCLUDE os DEPS velmor_os)\n",
            "a/os": "velmor_library(os)\n"})
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout.splitlines(), [
            'src/a/os/file.cpp:2: #include "a/base.hpp"  (os does not depend on a)',
        ])

    def test_a_dependency_no_library_defines_fails(self):
        done = self.check({}, {**LIBRARIES, "d": "velmor_library(d DEPS velmor_nowhere)\n"})
        self.assertEqual(done.returncode, 1)
        self.assertIn("velmor_nowhere", done.stderr)


if __name__ == "__main__":
    unittest.main()
