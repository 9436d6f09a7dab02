// `velmor node lib add`, run as the program over a folder of library sources: a library pinned,
// copied into `vendor/` and tried in a build, and every refusal leaving the node as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "cli/node/lib_fixture.hpp"
#include "records/state_lock.hpp"

namespace velmor::cli::libs {
namespace {

using node_builder::fixture::write_text;

class LibAdd : public ::testing::Test, public LibBench {
 protected:
  LibAdd() {
    for (const char* version : {"6.1.0", "6.2.3", "7.0.0"})
      add_crate(CrateSpec("fastfft").at(version));
  }
};

TEST_F(LibAdd, PinsTheNewestFittingVersionCopiesItAndLeavesTheSourceFolderAlone) {
  write_text(node() / "src/lib.rs", "pub fn node() -> u32 { fastfft::answer() }\n");
  const auto source_before = moves::files_below(workshop().source());
  const test::ProgramOutput r = lib({"add", node_word(), "fastfft@6.2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "added fastfft 6.2.3 (MIT) to nodes/ripple\n"
            "1 KB of source in nodes/ripple/vendor; the licences are in "
            "nodes/ripple/LIBRARIES.md\n"
            "use it in src/lib.rs as `fastfft::...`\n");
  EXPECT_EQ(r.err, std::string(kWarning) + "\n");
  EXPECT_NE(cargo_toml().find("fastfft = \"=6.2.3\"\n"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(node() / "vendor/fastfft-6.2.3"));
  EXPECT_TRUE(fs::exists(node() / "vendor/.gitattributes"));
  EXPECT_TRUE(fs::exists(node() / "Cargo.lock"));
  EXPECT_TRUE(fs::exists(node() / "LIBRARIES.md"));
  // cargo's own vendor over a directory source deletes what it copies: the source must stay.
  EXPECT_EQ(moves::files_below(workshop().source()), source_before);

  // A new requirement replaces the entry where it stands and copies the sources again.
  const test::ProgramOutput again = lib({"add", node_word(), "fastfft@7"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(cargo_toml().find("fastfft = \"=7.0.0\"\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(node() / "vendor/fastfft-6.2.3"));
  EXPECT_TRUE(fs::is_directory(node() / "vendor/fastfft-7.0.0"));
}

TEST_F(LibAdd, TheJsonAnswerNamesWhatWasAddedAndWhatCameWithIt) {
  add_crate(CrateSpec("twiddle").with_build_script());
  add_crate(
      CrateSpec("spectra").at("0.3.1").licensed("MIT OR Apache-2.0").needs("twiddle = \"=1.0.0\""));
  const test::ProgramOutput r =
      lib({"add", node_word(), "spectra", "--allow-build-code", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  nlohmann::json answer = nlohmann::json::parse(r.out);
  // The size of the node's module is the build's own.
  ASSERT_TRUE(answer["build"]["bytes"].is_number_unsigned());
  answer["build"]["bytes"] = 0;
  const std::uint64_t bytes = answer["bytes"].get<std::uint64_t>();
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(answer, nlohmann::json::parse(
                        R"({"ok":true,"added":{"name":"spectra","version":"0.3.1"},
    "libraries":[
      {"brings":["twiddle 1.0.0"],"build_code":false,"direct":true,"licence":"MIT OR Apache-2.0",
       "name":"spectra","version":"0.3.1"},
      {"brings":[],"build_code":true,"direct":false,"licence":"MIT","name":"twiddle",
       "version":"1.0.0"}],
    "build_code":["twiddle 1.0.0"],"bytes":)" +
                        std::to_string(bytes) + R"(,"warning":")" + std::string(kWarning) + R"(",
    "build":{"built":true,"bytes":0,"cargo":null,"diagnostics":[]}})"));
  EXPECT_NE(cargo_toml().find("build_code = [\"twiddle\"]"), std::string::npos);
}

TEST_F(LibAdd, ArgumentsThatAreNoLibraryOrNoOptionAreUsageErrors) {
  const std::string not_a_library =
      "` is not a library: give its name as crates.io has it, and a version after an @ if you "
      "want a particular one, such as rustfft or rustfft@6.2";
  const std::vector<std::pair<Words, std::string>> cases = {
      {{"fastfft@"}, "`fastfft@" + not_a_library},
      {{"@6.2"}, "`@6.2" + not_a_library},
      {{"a.b"}, "`a.b" + not_a_library},
      {{"a b"}, "`a b" + not_a_library},
      {{"velmor-node-sdk"}, "velmor-node-sdk is Velmor's own and every node already has it"},
      {{"fastfft", "--features"}, "--features takes the names, with commas between them"},
      {{"fastfft", "--features=simd"}, "unexpected argument '--features=simd'"},
      {{"fastfft", "--offline"}, "unexpected argument '--offline'"},
  };
  const auto before = library_files();
  for (const auto& [words, message] : cases) {
    Words all = {"add", node_word()};
    all.insert(all.end(), words.begin(), words.end());
    const test::ProgramOutput r = lib(all);
    EXPECT_EQ(r.exit_code, 64) << words[0];
    EXPECT_TRUE(r.err.starts_with("error: " + message + "\n")) << r.err;
  }
  EXPECT_EQ(library_files(), before);
}

TEST_F(LibAdd, ABareNameOnAFreshNodeIsTheNewestVersion) {
  const test::ProgramOutput r = lib({"add", node_word(), "fastfft", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["added"]["version"], "7.0.0");
}

TEST_F(LibAdd, RefusalsPutEveryLibraryFileBackByteForByte) {
  add_crate(CrateSpec("copyleft").licensed("GPL-3.0-only"));
  add_crate(CrateSpec("fast-fft").at("2.0.0"));
  write_text(node() / "src/lib.rs", "pub fn node() -> u32 { fastfft::answer() }\n");
  ASSERT_EQ(lib({"add", node_word(), "fastfft"}).exit_code, 0);
  const auto before = library_files();
  ASSERT_TRUE(before.contains("LIBRARIES.md"));

  const test::ProgramOutput gpl = lib({"add", node_word(), "copyleft"});
  EXPECT_EQ(gpl.exit_code, 3);
  EXPECT_TRUE(gpl.err.starts_with("copyleft 1.0.0 was not added:\n")) << gpl.err;
  EXPECT_NE(gpl.err.find("GPL-3.0-only"), std::string::npos) << gpl.err;
  EXPECT_EQ(library_files(), before);

  // "b@c" is handed to cargo as the requirement, which cargo cannot read.
  const test::ProgramOutput split = lib({"add", node_word(), "fastfft@b@c", "--json"});
  EXPECT_EQ(split.exit_code, 3);
  EXPECT_TRUE(split.out.starts_with("{\"ok\":false,\"refused\":[")) << split.out;
  EXPECT_EQ(library_files(), before);

  const test::ProgramOutput missing = lib({"add", node_word(), "nosuchthing"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_TRUE(missing.err.starts_with("nosuchthing was not added:\n")) << missing.err;
  EXPECT_EQ(library_files(), before);

  // The name is compared as typed: cargo may find `fast-fft` for `fast_fft`, the add may not.
  const test::ProgramOutput spelled = lib({"add", node_word(), "fast_fft"});
  EXPECT_EQ(spelled.exit_code, 3);
  EXPECT_EQ(library_files(), before);

  // Code that does not build with the library refuses it; the build error is not left behind.
  write_text(node() / "src/lib.rs", "pub fn node() -> u32 { fastfft::missing() }\n");
  const test::ProgramOutput broken = lib({"add", node_word(), "fastfft@=6.1.0"});
  EXPECT_EQ(broken.exit_code, 3);
  EXPECT_TRUE(broken.err.starts_with("fastfft 6.1.0 was not added:\n")) << broken.err;
  EXPECT_EQ(library_files(), before);
}

TEST_F(LibAdd, BuildCodeIsRefusedUntilItIsAllowed) {
  add_crate(CrateSpec("bindgen_like").with_build_script());
  const auto before = library_files();
  const test::ProgramOutput refused = lib({"add", node_word(), "bindgen_like"});
  EXPECT_EQ(refused.exit_code, 3);
  EXPECT_TRUE(refused.err.starts_with("bindgen_like 1.0.0 was not added:\n")) << refused.err;
  EXPECT_EQ(library_files(), before);

  const test::ProgramOutput allowed =
      lib({"add", node_word(), "bindgen_like", "--allow-build-code"});
  ASSERT_EQ(allowed.exit_code, 0) << allowed.err;
  EXPECT_NE(allowed.out.find("these run code of their own during a build, as you allowed: "
                             "bindgen_like 1.0.0\n"),
            std::string::npos);
  EXPECT_NE(cargo_toml().find("build_code = [\"bindgen_like\"]"), std::string::npos);
}

TEST_F(LibAdd, ClearsWhatAStoppedAddLeftAndWaitsForNoOtherChange) {
  const fs::path build = workshop().nodes() / ".target";
  write_text(build / "vendor-new-ripple-4242/fastfft-6.2.3/Cargo.toml", "stale");
  write_text(build / "vendor-before-ripple-17/x", "stale");
  write_text(build / "vendor-new-ripple-17a/x", "kept");
  write_text(build / "vendor-new-other-17/x", "kept");
  ASSERT_EQ(lib({"add", node_word(), "fastfft"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(build / "vendor-new-ripple-4242"));
  EXPECT_FALSE(fs::exists(build / "vendor-before-ripple-17"));
  EXPECT_TRUE(fs::exists(build / "vendor-new-ripple-17a/x"));
  EXPECT_TRUE(fs::exists(build / "vendor-new-other-17/x"));

  // Another change of this node's libraries is under way: the add waits a little, then gives up.
  const auto before = library_files();
  Result<StateFileLock> held =
      lock_state_file(build / "libraries-ripple", std::chrono::milliseconds(1000));
  ASSERT_TRUE(held.ok());
  const test::ProgramOutput r = lib({"add", node_word(), "fastfft@6.1"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(r.err.starts_with("error: changing the libraries of nodes/ripple: ")) << r.err;
  EXPECT_NE(r.err.find("process " + std::to_string(::getpid())), std::string::npos) << r.err;
  EXPECT_EQ(library_files(), before);
}

}  // namespace
}  // namespace velmor::cli::libs
