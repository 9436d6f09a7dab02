// `velmor node lib rm`, run as the program: a library the node names goes with what only it
// brought, and the node is built again without it.
#include <gtest/gtest.h>

#include "cli/node/lib_fixture.hpp"

namespace velmor::cli::libs {
namespace {

using node_builder::fixture::write_text;

class LibRm : public ::testing::Test, public LibBench {
 protected:
  LibRm() {
    add_crate(CrateSpec("shared").with_build_script());
    add_crate(CrateSpec("alpha").needs("shared = \"=1.0.0\""));
    add_crate(CrateSpec("beta").needs("shared = \"=1.0.0\""));
    add_crate(CrateSpec("foo-bar"));
  }
  // The node with libraries as an add leaves them: pinned, vendored and allowed build code.
  void vendor(const std::vector<std::string>& lines, const std::string& extra = "") {
    workshop().make_node("ripple", lines, extra);
    ASSERT_TRUE(workshop().vendor_node(node()).ok());
  }
  static constexpr const char* kShared = "\n[package.metadata.velmor]\nbuild_code = [\"shared\"]\n";
};

TEST_F(LibRm, ALibraryBroughtByTwoStaysUntilBothAreGone) {
  vendor({"alpha = \"=1.0.0\"", "beta = \"=1.0.0\""}, kShared);
  const test::ProgramOutput first = lib({"rm", node_word(), "alpha"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "removed alpha from nodes/ripple\n");
  EXPECT_FALSE(fs::exists(node() / "vendor/alpha-1.0.0"));
  EXPECT_TRUE(fs::is_directory(node() / "vendor/beta-1.0.0"));
  EXPECT_TRUE(fs::is_directory(node() / "vendor/shared-1.0.0"));
  EXPECT_TRUE(fs::exists(node() / "vendor/.gitignore"));
  EXPECT_NE(cargo_toml().find("build_code = [\"shared\"]"), std::string::npos);
  EXPECT_EQ(cargo_toml().find("alpha"), std::string::npos);
  EXPECT_NE(test::read_whole_file((node() / "LIBRARIES.md").string()).find("beta"),
            std::string::npos);

  const test::ProgramOutput last = lib({"rm", node_word(), "beta", "--json"});
  ASSERT_EQ(last.exit_code, 0) << last.err;
  const nlohmann::json answer = nlohmann::json::parse(last.out);
  EXPECT_EQ(answer["removed"], "beta");
  EXPECT_EQ(answer["libraries"], nlohmann::json::array());
  EXPECT_EQ(answer["built"], true);
  EXPECT_EQ(answer["diagnostics"], nlohmann::json::array());
  EXPECT_EQ(answer["build"]["built"], true);
  EXPECT_FALSE(fs::exists(node() / "vendor"));
  EXPECT_FALSE(fs::exists(node() / "LIBRARIES.md"));
  // The build writes a Cargo.lock of its own again; it holds no library.
  EXPECT_EQ(test::read_whole_file((node() / "Cargo.lock").string()).find("shared"),
            std::string::npos);
  EXPECT_EQ(cargo_toml().find("metadata"), std::string::npos);
  EXPECT_NE(cargo_toml().find("velmor-node-sdk = { path = \"../.sdk/velmor-node-sdk\" }"),
            std::string::npos);
}

TEST_F(LibRm, ANodeWhoseCodeStillUsesTheLibraryKeepsTheRemovalAndSaysSo) {
  vendor({"foo-bar = \"=1.0.0\""});
  write_text(node() / "src/lib.rs", "pub fn node() -> u32 { foo_bar::answer() }\n");
  const test::ProgramOutput r = lib({"rm", node_word(), "foo-bar"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "removed foo-bar from nodes/ripple\n");
  EXPECT_NE(r.err.find("foo_bar"), std::string::npos);
  EXPECT_TRUE(r.err.ends_with(
      "nodes/ripple no longer builds without it. Take what used foo_bar out of the code, then "
      "`velmor node build nodes/ripple`.\n"))
      << r.err;
  EXPECT_EQ(cargo_toml().find("foo-bar"), std::string::npos);
}

TEST_F(LibRm, OnlyALibraryTheNodeNamesCanBeRemoved) {
  const std::string none =
      "error: nodes/ripple has no libraries, so there is no `velmor-node-sdk` to remove\n";
  const test::ProgramOutput bare = lib({"rm", node_word(), "velmor-node-sdk"});
  EXPECT_EQ(bare.exit_code, 64);
  EXPECT_TRUE(bare.err.starts_with(none)) << bare.err;

  vendor({"alpha = \"=1.0.0\""}, kShared);
  const auto before = library_files();
  for (const std::string word : {"velmor-node-sdk", "alpha@1.0", "shared"}) {
    const test::ProgramOutput r = lib({"rm", node_word(), word});
    EXPECT_EQ(r.exit_code, 64) << word;
    EXPECT_TRUE(r.err.starts_with("error: nodes/ripple does not name a library called `" + word +
                                  "`. It names: alpha. A library another one brought in goes "
                                  "when the one that named it does.\n"))
        << r.err;
  }
  EXPECT_EQ(library_files(), before);
}

TEST_F(LibRm, WhatIsLeftThatCannotBeResolvedPutsEverythingBack) {
  vendor({"alpha = \"=1.0.0\"", "beta = \"=1.0.0\""}, kShared);
  fs::remove_all(node() / "vendor/shared-1.0.0");
  const auto before = library_files();
  const test::ProgramOutput r = lib({"rm", node_word(), "alpha"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(
      r.err.starts_with("error: alpha was not removed from nodes/ripple: the libraries "
                        "left could not be resolved from vendor/.\n"))
      << r.err;
  EXPECT_EQ(library_files(), before);
}

}  // namespace
}  // namespace velmor::cli::libs
