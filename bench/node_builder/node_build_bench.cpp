// A build of the starter node with nothing changed since the last one, beside a bare
// `cargo build` of the same project with the same target folder, in the same run. Debian's cargo
// and rustc, offline, with a CARGO_HOME and HOME of the bench's own. The build is timed in this
// process and as the command `velmor node build` started as a program; the command and the bare
// cargo are also timed in turns and their medians compared, with a goal of at most 1.3 times.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "node_builder/node_build.hpp"
#include "platform/child_process.hpp"
#include "timed_turns.hpp"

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

velmor::platform::ChildSpec bare_cargo(const StarterNode& node) {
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
  return cargo;
}

velmor::platform::ChildSpec build_command(const StarterNode& node) {
  velmor::platform::ChildSpec command;
  command.argv = {VELMOR_PROGRAM, "node", "build", node.node.string()};
  return command;
}

// Milliseconds the run took, or a negative number when it failed.
double run_ms(const velmor::platform::ChildSpec& spec) {
  const auto start = std::chrono::steady_clock::now();
  const auto run = velmor::platform::run_child_capturing(spec, std::chrono::minutes(5));
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return run.end.succeeded() ? ms : -1.0;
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
  const velmor::platform::ChildSpec cargo = bare_cargo(node);
  for (auto _ : state) {
    const auto run = velmor::platform::run_child_capturing(cargo, std::chrono::minutes(5));
    if (!run.end.succeeded()) state.SkipWithError("cargo failed");
  }
}
BENCHMARK(BM_BareCargoBuild)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_NoChangeNodeBuildCommand(benchmark::State& state) {
  StarterNode& node = starter();
  if (!node.ready) {
    state.SkipWithError("the starter node did not build");
    return;
  }
  const velmor::platform::ChildSpec command = build_command(node);
  for (auto _ : state) {
    if (run_ms(command) < 0) state.SkipWithError("the command failed");
  }
}
BENCHMARK(BM_NoChangeNodeBuildCommand)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void NodeBuildCommandBesideBareCargo(benchmark::State& state) {
  constexpr int kRounds = 15;
  StarterNode& node = starter();
  if (!node.ready) {
    state.SkipWithError("the starter node did not build");
    return;
  }
  const velmor::platform::ChildSpec command = build_command(node);
  const velmor::platform::ChildSpec cargo = bare_cargo(node);
  for (auto _ : state) {
    std::vector<double> ours;
    std::vector<double> theirs;
    for (int round = 0; round < kRounds; ++round) {
      ours.push_back(run_ms(command));
      theirs.push_back(run_ms(cargo));
      if (ours.back() < 0 || theirs.back() < 0) return state.SkipWithError("a build failed");
    }
    const double command_ms = velmor::bench::median_ms(ours);
    const double cargo_ms = velmor::bench::median_ms(theirs);
    state.SetIterationTime((command_ms + cargo_ms) * kRounds / 1000.0);
    state.counters["command_ms"] = command_ms;
    state.counters["cargo_ms"] = cargo_ms;
    state.counters["ratio"] = command_ms / cargo_ms;
    std::printf(
        "velmor node build %.1f ms, bare cargo build %.1f ms (medians of %d): %.2fx, goal 1.30x: "
        "%s\n",
        command_ms, cargo_ms, kRounds, command_ms / cargo_ms,
        command_ms <= 1.3 * cargo_ms ? "met" : "NOT met");
  }
}
BENCHMARK(NodeBuildCommandBesideBareCargo)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
