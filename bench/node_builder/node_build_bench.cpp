// A build of the starter node with nothing changed since the last one, beside a bare
// `cargo build` of the same project with the same target folder, in the same run. Debian's cargo
// and rustc, offline, with a CARGO_HOME and HOME of the bench's own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "node_builder/node_build.hpp"
#include "platform/child_process.hpp"

namespace {

namespace fs = std::filesystem;

struct StarterNode {
  velmor::bench::BenchFolder folder;
  fs::path node;
  bool ready = false;

  StarterNode() {
    const fs::path home = folder.path / "home";
    fs::create_directories(home / "cargo");
    ::setenv("PATH", "/usr/bin:/bin", 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("CARGO_HOME", (home / "cargo").c_str(), 1);
    ::setenv("CARGO_NET_OFFLINE", "true", 1);
    const fs::path inspection = folder.path / "seat";
    fs::create_directories(inspection);
    std::FILE* pipeline = std::fopen((inspection / "pipeline.toml").c_str(), "w");
    if (pipeline == nullptr) return;
    std::fputs("format_version = 2\n[flow]\nstart = \"cam\"\n", pipeline);
    std::fclose(pipeline);
    const fs::path before = fs::current_path();
    fs::current_path(folder.path);
    const velmor::Result<int> made = velmor::cli::node_new("seat", "acme/gauge");
    fs::current_path(before);
    node = inspection / "nodes" / "gauge";
    if (!made.ok() || *made != 0) return;
    const velmor::Result<velmor::node_builder::BuildOutcome> first =
        velmor::node_builder::node_build(node);
    ready = first.ok() && first->built;
  }
};

StarterNode& starter() {
  static StarterNode node;
  return node;
}

void BM_NoChangeNodeBuild(benchmark::State& state) {
  StarterNode& node = starter();
  if (!node.ready) {
    state.SkipWithError("the starter node did not build");
    return;
  }
  for (auto _ : state) {
    const auto outcome = velmor::node_builder::node_build(node.node);
    if (!outcome.ok() || !outcome->built) state.SkipWithError("the rebuild failed");
  }
}
BENCHMARK(BM_NoChangeNodeBuild)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_BareCargoBuild(benchmark::State& state) {
  StarterNode& node = starter();
  if (!node.ready) {
    state.SkipWithError("the starter node did not build");
    return;
  }
  velmor::platform::ChildSpec cargo;
  cargo.argv = {"cargo",
                "build",
                "--release",
                "--target",
                "wasm32-unknown-unknown",
                "--manifest-path",
                (node.node / "Cargo.toml").string()};
  cargo.search_path = true;
  cargo.environment = {{"CARGO_TARGET_DIR", (node.node.parent_path() / ".target").string()}};
  for (auto _ : state) {
    const auto run = velmor::platform::run_child_capturing(cargo, std::chrono::minutes(5));
    if (!run.end.succeeded()) state.SkipWithError("cargo failed");
  }
}
BENCHMARK(BM_BareCargoBuild)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
