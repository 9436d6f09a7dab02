// `velmor node build` with the real toolchain: Debian's cargo and rustc for WebAssembly, offline,
// with no rustup and a CARGO_HOME and HOME of the test's own. A node made by `node new` is built,
// then broken and mended.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/node/node_report_text.hpp"
#include "cli/run_program.hpp"
#include "node_builder/sdk.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/truth_case.hpp"
#include "node_host/truth_judge.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kBuildPipeline = "format_version = 2\n[flow]\nstart = \"cam\"\n";

// The name and payload of the last section of a WebAssembly module, when it is a custom one.
std::optional<std::pair<std::string, std::string>> last_custom_section(std::string_view module) {
  const auto leb = [&](std::size_t& at) {
    std::uint64_t value = 0;
    for (int shift = 0; at < module.size(); shift += 7) {
      const auto byte = static_cast<unsigned char>(module[at++]);
      value |= std::uint64_t(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) break;
    }
    return value;
  };
  std::size_t at = 8;
  std::optional<std::pair<std::string, std::string>> last;
  while (at < module.size()) {
    const auto id = static_cast<unsigned char>(module[at++]);
    const std::size_t size = leb(at);
    const std::size_t end = at + size;
    last.reset();
    if (id == 0) {
      std::size_t name_at = at;
      const std::size_t name_size = leb(name_at);
      last.emplace(std::string(module.substr(name_at, name_size)),
                   std::string(module.substr(name_at + name_size, end - name_at - name_size)));
    }
    at = end;
  }
  return last;
}

struct FileStamp {
  ino_t inode = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stamp_of(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {};
  return {info.st_ino, std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// One inspection with the starter node `acme/gauge`, shared by the cases so that cargo's cache in
// nodes/.target is built once.
class NodeBuild : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    inspection_ = new test::TempFolder("node-build");
    inspection_->write_pipeline(kBuildPipeline, "seat");
    const test::ProgramOutput made =
        test::run_program_in(inspection_->path().string(), {"node", "new", "seat", "acme/gauge"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    original_lib_ = inspection_->read(node() / "src/lib.rs");
  }
  static void TearDownTestSuite() {
    delete inspection_;
    inspection_ = nullptr;
  }

  NodeBuild() {
    const fs::path home = inspection_->path() / "home";
    fs::create_directories(home / "cargo");
    env_.set("PATH", "/usr/bin:/bin");
    env_.set("HOME", home.string());
    env_.set("CARGO_HOME", (home / "cargo").string());
    env_.set("CARGO_NET_OFFLINE", "true");
  }
  ~NodeBuild() override { inspection_->write(node() / "src/lib.rs", original_lib_); }

  static fs::path node() { return inspection_->path() / "seat/nodes/gauge"; }

  test::ProgramOutput build(bool json = false) const {
    std::vector<std::string> words = {"node", "build", "seat/nodes/gauge"};
    if (json) words.insert(words.begin() + 1, "--json");
    return test::run_program_in(inspection_->path().string(), words);
  }

  // The starter code with `lines` put in at the start of `run`.
  static void put_into_run(const std::string& lines) {
    std::string code = original_lib_;
    const std::string head = "fn run(p: &Params) -> Result<Outputs> {\n";
    const std::size_t at = code.find(head);
    ASSERT_NE(at, std::string::npos);
    code.insert(at + head.size(), lines);
    inspection_->write(node() / "src/lib.rs", code);
  }

  static test::TempFolder* inspection_;
  static std::string original_lib_;
  test::ScopedEnv env_;
};

test::TempFolder* NodeBuild::inspection_ = nullptr;
std::string NodeBuild::original_lib_;

TEST_F(NodeBuild, TheStarterNodeBuildsStampedAndPassesItsCases) {
  const test::ProgramOutput first = build(true);
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const Json outcome = Json::parse(first.out);
  ASSERT_TRUE(outcome["built"].get<bool>()) << first.out;
  EXPECT_EQ(outcome["cargo"], nullptr);
  const std::string module = inspection_->read(node() / "node.wasm");
  EXPECT_EQ(outcome["bytes"].get<std::size_t>(), module.size());
  const auto section = last_custom_section(module);
  ASSERT_TRUE(section.has_value());
  EXPECT_EQ(section->first, "velmor-source");
  EXPECT_EQ(section->second, node_host::source_fingerprint(node()).value().value());
  const test::ProgramOutput valid =
      test::run_program({(node() / "node.wasm").string()}, VELMOR_WASM_VALIDATE);
  EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;

  // The three starter cases pass on our engine.
  const std::vector<node_host::TruthCase> cases = node_host::read_truth_cases(node()).value();
  ASSERT_EQ(cases.size(), 3u);
  for (const node_host::TruthCase& c : cases) {
    const Result<std::vector<std::string>> failures = node_host::check_truth_case(node(), c);
    ASSERT_TRUE(failures.ok()) << c.name << ": " << failures.error().text();
    EXPECT_TRUE(failures->empty()) << c.name << ": " << failures->front();
  }

  // A second build writes the same bindings and SDK files not again, and node.wasm again.
  const fs::path sdk = inspection_->path() / "seat/nodes" / node_builder::kSdkFolder;
  const FileStamp manifest_rs = stamp_of(node() / "src/manifest.rs");
  const FileStamp sdk_lib = stamp_of(sdk / "src/lib.rs");
  const FileStamp module_before = stamp_of(node() / "node.wasm");
  const test::ProgramOutput second = build();
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "");
  EXPECT_TRUE(second.err.ends_with(built_line("nodes/gauge", module.size()))) << second.err;
  EXPECT_EQ(stamp_of(node() / "src/manifest.rs"), manifest_rs);
  EXPECT_EQ(stamp_of(sdk / "src/lib.rs"), sdk_lib);
  EXPECT_NE(stamp_of(node() / "node.wasm").inode, module_before.inode);
  EXPECT_EQ(inspection_->read(node() / "node.wasm"), module);
}

TEST_F(NodeBuild, CompilerMessagesComeBackAsDiagnostics) {
  ASSERT_EQ(build().exit_code, 0);
  const std::string before = inspection_->read(node() / "node.wasm");
  // An unused pair of parentheses is a warning found before the types are checked, so it is
  // reported beside the error.
  put_into_run("    let _parens = (1);\n    let _wrong: u32 = \"text\";\n");
  const test::ProgramOutput failed = build(true);
  EXPECT_EQ(failed.exit_code, 3) << failed.out << failed.err;
  const Json outcome = Json::parse(failed.out);
  EXPECT_FALSE(outcome["built"].get<bool>());
  EXPECT_EQ(outcome["bytes"], nullptr);
  EXPECT_EQ(outcome["cargo"], nullptr);
  std::vector<std::string> placed;
  for (const Json& diagnostic : outcome["diagnostics"]) {
    EXPECT_EQ(diagnostic.size(), 7u);
    if (diagnostic["file"].is_null()) continue;
    EXPECT_EQ(diagnostic["file"], "src/lib.rs") << diagnostic;
    EXPECT_GT(diagnostic["line"].get<int>(), 10) << diagnostic;
    EXPECT_GT(diagnostic["column"].get<int>(), 0) << diagnostic;
    placed.push_back(diagnostic["level"].get<std::string>());
  }
  EXPECT_EQ(placed, (std::vector<std::string>{"warning", "error"})) << failed.out;
  EXPECT_EQ(inspection_->read(node() / "node.wasm"), before);

  const test::ProgramOutput text = build();
  EXPECT_EQ(text.exit_code, 3);
  EXPECT_EQ(text.out, "");
  EXPECT_NE(text.err.find("mismatched types"), std::string::npos) << text.err;
  EXPECT_EQ(text.err.find("built "), std::string::npos) << text.err;

  // Warnings alone still build.
  put_into_run("    let _parens = (1);\n");
  const test::ProgramOutput warned = build();
  EXPECT_EQ(warned.exit_code, 0) << warned.err;
  EXPECT_NE(warned.err.find("unnecessary parentheses"), std::string::npos) << warned.err;
  EXPECT_NE(warned.err.find("\nbuilt nodes/gauge/node.wasm ("), std::string::npos) << warned.err;
}

TEST(NodeBuildRefusals, ABadIdWritesNothing) {
  test::TempFolder folder("node-build-id");
  folder.write_pipeline(kBuildPipeline, "seat");
  ASSERT_EQ(
      test::run_program_in(folder.path().string(), {"node", "new", "seat", "acme/x"}).exit_code, 0);
  std::string manifest = folder.read("seat/nodes/x/node.toml");
  for (std::size_t at; (at = manifest.find("\"acme/x\"")) != std::string::npos;)
    manifest.replace(at, 8, "\"Acme/x\"");
  folder.write("seat/nodes/x/node.toml", manifest);
  const test::ProgramOutput r =
      test::run_program_in(folder.path().string(), {"node", "build", "seat/nodes/x"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(
      r.err.starts_with("error: nodes/x was not built: in node.toml: a node of your own "
                        "is named `<publisher>/<name>`"))
      << r.err;
  EXPECT_FALSE(fs::exists(folder / "seat/nodes/x/src/manifest.rs"));
  EXPECT_FALSE(fs::exists(folder / "seat/nodes/.sdk"));
}

TEST(NodeBuildRefusals, NoToolchainIsAReportAfterTheFilesAreWritten) {
  test::TempFolder folder("node-build-none");
  folder.write_pipeline(kBuildPipeline, "seat");
  ASSERT_EQ(
      test::run_program_in(folder.path().string(), {"node", "new", "seat", "acme/gauge"}).exit_code,
      0);
  fs::create_directories(folder / "empty");
  test::ScopedEnv env;
  env.set("PATH", (folder / "empty").string());
  env.set("HOME", (folder / "empty").string());
  env.set("CARGO_HOME", (folder / "empty").string());
  const test::ProgramOutput json =
      test::run_program_in(folder.path().string(), {"node", "build", "--json", "seat/nodes/gauge"});
  EXPECT_EQ(json.exit_code, 69);
  EXPECT_EQ(json.out,
            R"({"built":false,"diagnostics":[],"fix":"https://rustup.rs installs it; then )"
            R"(`rustup target add wasm32-unknown-unknown`.","problem":"Rust is not installed on )"
            R"(this machine, and a node is written in Rust."})"
            "\n");
  EXPECT_TRUE(fs::exists(folder / "seat/nodes/gauge/src/manifest.rs"));
  EXPECT_TRUE(fs::exists(folder / "seat/nodes/.sdk/velmor-node-sdk/src/lib.rs"));
  EXPECT_FALSE(fs::exists(folder / "seat/nodes/gauge/node.wasm"));
  const test::ProgramOutput text =
      test::run_program_in(folder.path().string(), {"node", "build", "seat/nodes/gauge"});
  EXPECT_EQ(text.exit_code, 69);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err,
            "Rust is not installed on this machine, and a node is written in Rust.\n"
            "https://rustup.rs installs it; then `rustup target add wasm32-unknown-unknown`.\n");
}

TEST(BuiltLine, KilobytesRoundUp) {
  const struct {
    std::uint64_t bytes;
    std::string line;
  } cases[] = {
      {0, "built nodes/g/node.wasm (0 KB)\n"},
      {1025, "built nodes/g/node.wasm (2 KB)\n"},
      {2048, "built nodes/g/node.wasm (2 KB)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(built_line("nodes/g", c.bytes), c.line);
}

}  // namespace
}  // namespace velmor::cli
