// `velmor node lib ls` of a node with 150 vendored libraries, beside the one
// `cargo metadata --offline --locked` it runs, started alone in the same run: listing may cost
// little more than asking cargo.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "bench_folder.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/vendor_folder.hpp"
#include "platform/child_process.hpp"

namespace {
namespace fs = std::filesystem;

using velmor::bench::BenchFolder;

constexpr int kCrates = 150;
constexpr std::chrono::minutes kLimit{5};

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string sha(const std::string& text) {
  return velmor::sha256_digest(text)->substr(velmor::kDigestPrefix.size());
}

struct Node {
  BenchFolder folder;
  fs::path node() const { return folder.path / "inspection/nodes/ripple"; }
};

// Crate i depends on crate i+1 for every tenth i, so the resolution has a graph to walk; the
// node names every crate. Debian's cargo alone, with a home of its own, never the network.
const Node& node() {
  static Node made;
  static const bool ready = [] {
    setenv("PATH", "/usr/bin:/bin", 1);
    setenv("CARGO_HOME", (made.folder.path / "cargo-home").c_str(), 1);
    setenv("HOME", (made.folder.path / "home").c_str(), 1);
    unsetenv("VELMOR_LIBRARY_SOURCE");
    const fs::path nodes = made.node().parent_path();
    write(nodes / ".sdk/velmor-node-sdk/Cargo.toml",
          "[package]\nname = \"velmor-node-sdk\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
    write(nodes / ".sdk/velmor-node-sdk/src/lib.rs", "");
    std::string manifest =
        "[package]\nname = \"ripple\"\nversion = \"0.1.0\"\nedition = \"2021\"\n\n[lib]\n"
        "crate-type = [\"cdylib\"]\n\n[dependencies]\n"
        "velmor-node-sdk = { path = \"../.sdk/velmor-node-sdk\" }\n";
    for (int i = 0; i < kCrates; ++i) {
      const std::string name = "crate" + std::to_string(i);
      manifest += name + " = \"=1.0.0\"\n";
      std::string toml = "[package]\nname = \"" + name +
                         "\"\nversion = \"1.0.0\"\nedition = \"2021\"\nlicense = \"MIT\"\n";
      if (i % 10 == 0 && i + 1 < kCrates)
        toml += "\n[dependencies]\ncrate" + std::to_string(i + 1) + " = \"1\"\n";
      const std::string lib = "pub fn answer() -> u32 { " + std::to_string(i) + " }\n";
      const fs::path crate = made.node() / "vendor" / (name + "-1.0.0");
      write(crate / "Cargo.toml", toml);
      write(crate / "src/lib.rs", lib);
      write(crate / ".cargo-checksum.json", "{\"files\":{\"Cargo.toml\":\"" + sha(toml) +
                                                "\",\"src/lib.rs\":\"" + sha(lib) +
                                                "\"},\"package\":\"" + sha(name) + "\"}");
    }
    manifest += "\n[workspace]\n";
    write(made.node() / "Cargo.toml", manifest);
    write(made.node() / "src/lib.rs", "");
    write(made.node() / "node.toml", "manifest_version = 1\n");
    (void)velmor::node_builder::write_vendor_marker_files(made.node() / "vendor");
    // Cargo.lock, as the adds left it.
    (void)velmor::node_builder::read_cargo_metadata(
        made.node() / "Cargo.toml",
        velmor::node_builder::source_replacement_args(made.node() / "vendor"), false);
    return true;
  }();
  (void)ready;
  return made;
}

void run(benchmark::State& state, const std::vector<std::string>& argv) {
  for (auto _ : state) {
    const velmor::platform::CapturedRun done =
        velmor::platform::run_child_capturing(argv, kLimit, true);
    if (!done.end.succeeded()) state.SkipWithError(done.errors.c_str());
    benchmark::DoNotOptimize(done.output.size());
  }
}

void BM_CargoMetadataAlone(benchmark::State& state) {
  const fs::path manifest = node().node() / "Cargo.toml";
  std::vector<std::string> argv = {"cargo",
                                   "metadata",
                                   "--format-version",
                                   "1",
                                   "--filter-platform",
                                   std::string(velmor::node_builder::kNodeTarget),
                                   "--manifest-path",
                                   manifest.string(),
                                   "--locked"};
  for (const std::string& word :
       velmor::node_builder::source_replacement_args(node().node() / "vendor"))
    argv.push_back(word);
  run(state, argv);
}

void BM_NodeLibLs(benchmark::State& state) {
  run(state, {VELMOR_PROGRAM, "node", "lib", "ls", node().node().string(), "--json"});
}

BENCHMARK(BM_CargoMetadataAlone)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_NodeLibLs)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
