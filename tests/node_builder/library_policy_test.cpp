// The licences a node may be built with, and the sentences that refuse a node's libraries.
#include "node_builder/library_policy.hpp"

#include <gtest/gtest.h>

namespace velmor::node_builder {
namespace {

TEST(LicenceAllowed, Expressions) {
  const struct {
    const char* expression;
    bool allowed;
  } cases[] = {
      {"MIT OR Apache-2.0", true},
      {"MIT/Apache-2.0", true},
      {"(MIT OR Apache-2.0)", true},
      {"mit", true},
      {"Apache-2.0 WITH LLVM-exception", true},
      {"Apache-2.0 WITH", false},
      {"GPL-3.0 OR MIT", true},
      {"MIT AND GPL-3.0", false},
      {"(MIT OR GPL-3.0) AND Zlib", true},
      {"(MIT OR GPL-3.0 AND Zlib", false},
      {"Apache-2.0+", true},
      {"GPL-2.0+", false},
      {"MIT Apache-2.0", false},
      {"", false},
      {"   ", false},
      {"MIT OR", false},
      {"AND MIT", false},
      {"MIT)", false},
      {"Unicode-DFS-2016 and isc", true},
  };
  for (const auto& c : cases) EXPECT_EQ(licence_allowed(c.expression), c.allowed) << c.expression;
}

ResolvedLibrary library(std::string name, std::optional<std::string> licence = "MIT") {
  ResolvedLibrary lib;
  lib.name = std::move(name);
  lib.version = "1.0.0";
  lib.licence = std::move(licence);
  lib.from_registry = true;
  return lib;
}

TEST(LibraryPolicyProblems, SentencesInOrderNamingEveryLibraryRefused) {
  EXPECT_TRUE(library_policy_problems({}, {}).empty());

  ResolvedLibrary local = library("local", "GPL-3.0");
  local.from_registry = false;
  ResolvedLibrary silent = library("silent", std::nullopt);
  ResolvedLibrary blank = library("blank", " ");
  ResolvedLibrary build = library("build");
  build.build_script = true;
  ResolvedLibrary macros = library("macros");
  macros.proc_macro = true;
  macros.version = "0.3.1";
  ResolvedLibrary trusted = library("trusted");
  trusted.build_script = true;
  trusted.version = "9.9.9";
  const std::vector<std::string> sentences = library_policy_problems(
      {local, silent, blank, build, macros, trusted, library("fine")}, {"trusted"});
  EXPECT_EQ(sentences,
            (std::vector<std::string>{
                "local 1.0.0 does not come from crates.io. A library named by a git address or a "
                "folder is not pinned or checked the way one from crates.io is, so it is not used.",
                "local 1.0.0 is under GPL-3.0, which is not a licence a node may be built with.",
                "silent 1.0.0 does not say what licence it is under, so nobody can tell whether "
                "it may be shipped in a product.",
                "blank 1.0.0 is under  , which is not a licence a node may be built with.",
                "The licences a node may be built with: MIT, MIT-0, Apache-2.0, BSD-2-Clause, "
                "BSD-3-Clause, ISC, Zlib, 0BSD, Unlicense, CC0-1.0, BSL-1.0, Unicode-3.0, "
                "Unicode-DFS-2016.",
                "build 1.0.0, macros 0.3.1 run code of their own on this computer while the node "
                "is built, with your rights, before any sandbox. Add them only from authors you "
                "trust, by saying so when you add the library: --allow-build-code."}));
}

TEST(BuildCodeWarning, OneOrMany) {
  EXPECT_EQ(build_code_warning({"cc 1.0.0"}),
            "cc 1.0.0 runs code of its own on this computer while the node is built, with your "
            "rights, before any sandbox. Add it only from authors you trust");
  EXPECT_EQ(build_code_warning({"a 1", "b 2"}),
            "a 1, b 2 run code of their own on this computer while the node is built, with your "
            "rights, before any sandbox. Add them only from authors you trust");
}

}  // namespace
}  // namespace velmor::node_builder
