// The check of a node's libraries before every build, on nodes vendored by Debian's cargo and
// then damaged the ways a hand can damage them.
#include "node_builder/verify_libraries.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "library_fixture.hpp"
#include "node_builder/vendor_folder.hpp"

namespace velmor::node_builder {
namespace {

namespace fs = std::filesystem;
using fixture::CrateSpec;
using fixture::LibraryWorkshop;
using fixture::read_text;
using fixture::write_text;

std::string refusal_of(const fs::path& node) {
  Result<std::optional<NodeLibraries>> checked = verify_libraries(node);
  if (checked.ok()) return "passed";
  return checked.error().text();
}

const std::string kHowToFix =
    "\nA library's source is not edited in place. `velmor node lib rm nodes/gauge <library>` and "
    "then `add` puts back the one that was published.";

class VerifyLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    shop_.add_crate(CrateSpec("alpha").with_file("LICENSE", "MIT licence\n"));
    shop_.add_crate(CrateSpec("beta").with_file("LICENSE", "MIT licence\n"));
  }
  fs::path vendored(const std::vector<std::string>& lines, const std::string& extra = "") {
    const fs::path node = shop_.make_node("gauge", lines, extra);
    Result<std::vector<ResolvedLibrary>> vendored = shop_.vendor_node(node);
    EXPECT_TRUE(vendored.ok()) << vendored.error().text();
    return node;
  }
  LibraryWorkshop shop_;
};

TEST_F(VerifyLibraries, ANodeWithoutLibrariesBuildsWithNoExtraArguments) {
  const fs::path node = shop_.make_node("gauge", {});
  Result<std::vector<std::string>> args = library_build_args(node);
  ASSERT_TRUE(args.ok()) << args.error().text();
  EXPECT_TRUE(args->empty());
  EXPECT_FALSE(fs::exists(node / "LIBRARIES.md"));
}

TEST_F(VerifyLibraries, AVendoredNodeBuildsOfflineFromItsVendorFolder) {
  const fs::path node = vendored({"alpha = \"=1.0.0\"", "beta = \"=1.0.0\""});
  Result<std::vector<std::string>> args = library_build_args(node);
  ASSERT_TRUE(args.ok()) << args.error().text();
  std::vector<std::string> expected = source_replacement_args(node / "vendor");
  expected.emplace_back("--locked");
  EXPECT_EQ(*args, expected);
  EXPECT_EQ(expected.front(), "--offline");
  const std::string text = read_text(node / "LIBRARIES.md");
  EXPECT_NE(text.find("| alpha | 1.0.0 | MIT |\n| beta | 1.0.0 | MIT |\n"), std::string::npos);
  // Rewritten only when its text changes: an equal file keeps its time.
  const auto written = fs::last_write_time(node / "LIBRARIES.md");
  fs::last_write_time(node / "LIBRARIES.md", written - std::chrono::hours(1));
  ASSERT_TRUE(library_build_args(node).ok());
  EXPECT_EQ(fs::last_write_time(node / "LIBRARIES.md"), written - std::chrono::hours(1));
}

TEST_F(VerifyLibraries, LibrariesThatWereNotAdded) {
  const std::string by_hand =
      "nodes/gauge names alpha in its Cargo.toml, but the library is not in the node's folder. A "
      "node is built only from libraries added with `velmor node lib add nodes/gauge <library>`, "
      "which copies the source beside the node and checks its licence. Add it that way, or take "
      "it out with `velmor node lib rm nodes/gauge <library>`. In the editor both are in the "
      "Libraries list on the Node Builder's Code page.";
  const fs::path node = shop_.make_node("gauge", {"alpha = \"=1.0.0\""});
  EXPECT_EQ(refusal_of(node), by_hand);

  // vendor/ there but no Cargo.lock: every named library.
  const fs::path both = vendored({"alpha = \"=1.0.0\"", "beta = \"=1.0.0\""});
  fs::remove(both / "Cargo.lock");
  EXPECT_EQ(refusal_of(both), replace_all(by_hand, "names alpha in", "names alpha, beta in"));

  // vendor/ and Cargo.lock there, but no folder for a line typed in by hand.
  fs::remove_all(both / "vendor");
  ASSERT_TRUE(shop_.vendor_node(both).ok());
  write_text(both / "Cargo.toml", replace_all(read_text(both / "Cargo.toml"), "[workspace]",
                                              "[dependencies.typed]\nversion = "
                                              "\"1\"\n\n[workspace]"));
  EXPECT_EQ(refusal_of(both),
            "nodes/gauge names typed in its Cargo.toml, which was not added with `velmor node lib "
            "add nodes/gauge <library>`, or whose adding did not finish. Adding it that way copies "
            "its source beside the node and checks its licence; a line in Cargo.toml alone does "
            "neither, so the node is not built. Add it, or take it out with `velmor node lib rm "
            "nodes/gauge <library>`. In the editor both are in the Libraries list on the Node "
            "Builder's Code page.");
}

TEST_F(VerifyLibraries, EveryChangedFileInWalkOrder) {
  const fs::path node = vendored({"alpha = \"=1.0.0\"", "beta = \"=1.0.0\""});
  const fs::path alpha = node / "vendor/alpha-1.0.0";
  const fs::path beta = node / "vendor/beta-1.0.0";
  write_text(beta / "src/lib.rs", "pub fn answer() -> u32 { 43 }\n");
  fs::remove(alpha / "LICENSE");
  write_text(alpha / "src/extra.rs", "// added\n");
  write_text(alpha / "tests/extra.rs", "// added\n");
  write_text(alpha / "added.txt", "added\n");
  // Files directly in vendor/ are no library's.
  write_text(node / "vendor/stray.txt", "not looked at\n");
  EXPECT_EQ(refusal_of(node),
            "nodes/gauge was not built: its libraries are not as they were added.\n"
            "vendor/alpha-1.0.0/LICENSE is missing.\n"
            "vendor/alpha-1.0.0/added.txt is not a file the library came with.\n"
            "vendor/alpha-1.0.0/tests/extra.rs is not a file the library came with.\n"
            "vendor/alpha-1.0.0/src/extra.rs is not a file the library came with.\n"
            "vendor/beta-1.0.0/src/lib.rs has been changed." +
                kHowToFix);
}

TEST_F(VerifyLibraries, LostChecksumsAndLinksThatLeadElsewhere) {
  const fs::path node = vendored({"alpha = \"=1.0.0\"", "beta = \"=1.0.0\""});
  fs::remove(node / "vendor/beta-1.0.0/.cargo-checksum.json");
  // A link is never followed: neither a linked folder (which could loop) nor a linked file.
  fs::create_directory_symlink("..", node / "vendor/alpha-1.0.0/src/loop");
  fs::create_symlink(node / "Cargo.toml", node / "vendor/alpha-1.0.0/linked.toml");
  // A library folder that is a link would bring unchecked sources into the build.
  fs::create_directory_symlink(shop_.source() / "alpha-1.0.0", node / "vendor/alpha-2.0.0");
  EXPECT_EQ(refusal_of(node),
            "nodes/gauge was not built: its libraries are not as they were added.\n"
            "vendor/alpha-1.0.0/linked.toml is not a file the library came with.\n"
            "vendor/alpha-1.0.0/src/loop is not a file the library came with.\n"
            "vendor/alpha-2.0.0 is not a file the library came with.\n"
            "vendor/beta-1.0.0 has lost the list of checksums it came with." +
                kHowToFix);
}

TEST_F(VerifyLibraries, ALockFileEditedByHand) {
  const fs::path node = vendored({"alpha = \"=1.0.0\""});
  write_text(node / "Cargo.lock",
             replace_all(read_text(node / "Cargo.lock"), "name = \"alpha\"\nversion = \"1.0.0\"",
                         "name = \"alpha\"\nversion = \"1.0.1\""));
  const std::string refusal = refusal_of(node);
  EXPECT_TRUE(refusal.starts_with("nodes/gauge's libraries do not match what was added: "))
      << refusal;
  EXPECT_TRUE(
      refusal.ends_with("\nA library is added, changed or removed with `velmor node "
                        "lib`, not by editing Cargo.toml, Cargo.lock or vendor/."))
      << refusal;
  EXPECT_EQ(refusal.find("Updating"), std::string::npos);
}

TEST_F(VerifyLibraries, LibrariesOutsideThePolicy) {
  shop_.add_crate(CrateSpec("copyleft").licensed("GPL-3.0"));
  shop_.add_crate(CrateSpec("builder").with_build_script());
  const fs::path node = vendored({"copyleft = \"=1.0.0\"", "builder = \"=1.0.0\""});
  EXPECT_EQ(refusal_of(node),
            "nodes/gauge was not built:\ncopyleft 1.0.0 is under GPL-3.0, which is not a licence "
            "a node may be built with.\nThe licences a node may be built with: MIT, MIT-0, "
            "Apache-2.0, BSD-2-Clause, BSD-3-Clause, ISC, Zlib, 0BSD, Unlicense, CC0-1.0, "
            "BSL-1.0, Unicode-3.0, Unicode-DFS-2016.\nbuilder 1.0.0 runs code of its own on this "
            "computer while the node is built, with your rights, before any sandbox. Add it only "
            "from authors you trust, by saying so when you add the library: --allow-build-code.");

  // Allowed to run build code by name, and the licence put right: it passes.
  const fs::path allowed =
      shop_.make_node("allowed", {"builder = \"=1.0.0\""},
                      "\n[package.metadata.velmor]\nbuild_code = [\"builder\"]\n");
  ASSERT_TRUE(shop_.vendor_node(allowed).ok());
  Result<std::optional<NodeLibraries>> passed = verify_libraries(allowed);
  ASSERT_TRUE(passed.ok()) << passed.error().text();
  ASSERT_TRUE(passed->has_value());
  EXPECT_EQ((*passed)->libraries.size(), 1U);
}

}  // namespace
}  // namespace velmor::node_builder
