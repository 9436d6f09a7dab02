// Library resolution through Debian's cargo over folders of library sources, and what a cargo that
// fails or answers oddly gives.
#include "node_builder/cargo_metadata.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/text.hpp"
#include "library_fixture.hpp"
#include "node_builder/vendor_folder.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::node_builder {
namespace {

namespace fs = std::filesystem;
using fixture::CrateSpec;
using fixture::LibraryWorkshop;

std::vector<std::string> labels(const std::vector<ResolvedLibrary>& libraries) {
  std::vector<std::string> texts;
  for (const ResolvedLibrary& library : libraries) texts.push_back(library.label());
  return texts;
}

TEST(ReadCargoMetadata, ResolvesANodesLibrariesFromASourceFolder) {
  LibraryWorkshop shop;
  shop.add_crate(CrateSpec("shared"));
  shop.add_crate(CrateSpec("alpha").licensed("MIT OR Apache-2.0").needs("shared = \"=1.0.0\""));
  shop.add_crate(CrateSpec("beta").needs("shared = \"=1.0.0\"").needs("alpha = \"=1.0.0\""));
  shop.add_crate(CrateSpec("gamma").at("0.9.0"));
  shop.add_crate(CrateSpec("gamma").at("0.10.0"));
  shop.add_crate(CrateSpec("twin").needs("gamma = \"=0.9.0\""));
  shop.add_crate(CrateSpec("builder").licensed(std::nullopt).with_build_script());
  shop.add_crate(CrateSpec("macros").as_proc_macro());

  // Only the SDK, given by path: no libraries.
  const fs::path bare = shop.make_node("bare", {});
  Result<std::vector<ResolvedLibrary>> none =
      read_cargo_metadata(bare / "Cargo.toml", source_replacement_args(shop.source()), false);
  ASSERT_TRUE(none.ok()) << none.error().text();
  EXPECT_TRUE(none->empty());

  const fs::path node =
      shop.make_node("gauge", {"alpha = \"=1.0.0\"", "beta = \"=1.0.0\"", "gamma = \"=0.10.0\"",
                               "twin = \"=1.0.0\"", "builder = \"*\"", "macros = \"*\""});
  Result<std::vector<ResolvedLibrary>> found =
      read_cargo_metadata(node / "Cargo.toml", source_replacement_args(shop.source()), false);
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(labels(*found), (std::vector<std::string>{"alpha 1.0.0", "beta 1.0.0", "builder 1.0.0",
                                                      "gamma 0.10.0", "gamma 0.9.0", "macros 1.0.0",
                                                      "shared 1.0.0", "twin 1.0.0"}));
  const auto& libs = *found;
  // A direct library another direct library brings stands in its `brings`; a shared one in both.
  EXPECT_TRUE(libs[0].direct);
  EXPECT_EQ(libs[0].brings, (std::vector<std::string>{"shared 1.0.0"}));
  EXPECT_EQ(libs[0].licence, "MIT OR Apache-2.0");
  EXPECT_EQ(libs[1].brings, (std::vector<std::string>{"alpha 1.0.0", "shared 1.0.0"}));
  EXPECT_TRUE(libs[2].build_script);
  EXPECT_FALSE(libs[2].licence.has_value());
  EXPECT_FALSE(libs[4].direct) << "gamma 0.9.0 only comes with twin";
  EXPECT_TRUE(libs[5].proc_macro);
  EXPECT_FALSE(libs[6].direct);
  EXPECT_TRUE(libs[6].brings.empty());
  EXPECT_EQ(libs[7].brings, (std::vector<std::string>{"gamma 0.9.0"}));
  for (const ResolvedLibrary& library : libs) EXPECT_TRUE(library.from_registry) << library.name;
  EXPECT_TRUE(fs::is_regular_file(node / "Cargo.lock")) << "without --locked cargo writes it";
}

TEST(ReadCargoMetadata, LockedRefusesToChangeTheLockFile) {
  LibraryWorkshop shop;
  shop.add_crate(CrateSpec("alpha"));
  shop.add_crate(CrateSpec("alpha").at("1.1.0"));
  const fs::path node = shop.make_node("gauge", {"alpha = \"=1.0.0\""});
  ASSERT_TRUE(shop.vendor_node(node).ok());
  const std::string lock = fixture::read_text(node / "Cargo.lock");
  fixture::write_text(node / "Cargo.toml",
                      replace_all(fixture::read_text(node / "Cargo.toml"), "=1.0.0", "=1.1.0"));
  Result<std::vector<ResolvedLibrary>> refused =
      read_cargo_metadata(node / "Cargo.toml", source_replacement_args(shop.source()), true);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text().find("--locked"), std::string::npos) << refused.error().text();
  EXPECT_EQ(refused.error().text().find("Updating"), std::string::npos);
  EXPECT_EQ(fixture::read_text(node / "Cargo.lock"), lock);
}

// A stand-in cargo on the PATH: it notes its arguments and CARGO_TARGET_DIR, then does `body`.
class StandInCargo : public ::testing::Test {
 protected:
  void install(const std::string& body) {
    const fs::path program = folder_ / "bin/cargo";
    fixture::write_text(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                                     (folder_ / "args").string() +
                                     "\"\necho \"$CARGO_TARGET_DIR\" > \"" +
                                     (folder_ / "target").string() + "\"\n" + body);
    ::chmod(program.c_str(), 0755);
    env_.set("PATH", (folder_ / "bin").string() + ":/usr/bin:/bin");
  }
  void SetUp() override {
    // Never the user's own toolchain, wherever the PATH leads.
    env_.set("CARGO_HOME", (folder_ / "cargo-home").string());
    env_.set("HOME", (folder_ / "home").string());
  }
  Result<std::vector<ResolvedLibrary>> run(bool locked) {
    return read_cargo_metadata(folder_ / "nodes/gauge/Cargo.toml", {"--offline", "--x"}, locked);
  }
  velmor::test::TempFolder folder_{"stand-in-cargo"};
  velmor::test::ScopedEnv env_;
};

TEST_F(StandInCargo, ArgumentsInOrderAndTheBuildFolderBesideTheNodes) {
  install("echo '{\"packages\":[],\"resolve\":null}'\n");
  Result<std::vector<ResolvedLibrary>> answer = run(true);
  ASSERT_TRUE(answer.ok()) << answer.error().text();
  EXPECT_TRUE(answer->empty());
  const std::string manifest = (folder_ / "nodes/gauge/Cargo.toml").string();
  EXPECT_EQ(fixture::read_text(folder_ / "args"),
            "metadata\n--format-version\n1\n--filter-platform\nwasm32-unknown-unknown\n"
            "--manifest-path\n" +
                manifest + "\n--locked\n--offline\n--x\n");
  EXPECT_EQ(fixture::read_text(folder_ / "target"), (folder_ / "nodes/.target").string() + "\n");
  ASSERT_TRUE(run(false).ok());
  EXPECT_EQ(fixture::read_text(folder_ / "args").find("--locked"), std::string::npos);
}

TEST_F(StandInCargo, ThreeWaysToFail) {
  install(
      "printf '    Updating index\\r\\nerror: no matching package named `x` found\\n"
      "  Locking 2 packages\\nnote: offline mode\\n\\n' >&2\nexit 101\n");
  Result<std::vector<ResolvedLibrary>> failed = run(false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "error: no matching package named `x` found");

  install("echo '   Compiling x' >&2\nexit 1\n");
  failed = run(false);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "") << "progress alone says nothing";

  install("echo 'not json'\n");
  failed = run(false);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().text().starts_with("reading what cargo said about the libraries: "))
      << failed.error().text();

  env_.set("PATH", (folder_ / "nowhere").string());
  failed = run(false);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().text().starts_with("running cargo: ")) << failed.error().text();
}

TEST(LibrarySourceArgs, TheFolderVelmorLibrarySourceNames) {
  velmor::test::ScopedEnv env;
  env.unset("VELMOR_LIBRARY_SOURCE");
  EXPECT_TRUE(library_source_args().empty());
  env.set("VELMOR_LIBRARY_SOURCE", "");
  EXPECT_TRUE(library_source_args().empty());
  env.set("VELMOR_LIBRARY_SOURCE", "/srv/crates");
  EXPECT_EQ(library_source_args(), source_replacement_args("/srv/crates"));
}

}  // namespace
}  // namespace velmor::node_builder
