// The deploy round trip from each desk: `velmor deploy` of examples/hello (record, sign, send,
// switch over) to a paired Linux agent on loopback, run by the Linux program and by the Windows
// program under Wine (VELMOR_WINDOWS_PROGRAM; Wine's own start is part of its time). Each desk
// has an agent and a per-user folder of its own, paired before the timing starts. The Windows
// desk reports its time as a multiple of the Linux desk's ("times_linux"); without a Windows
// program that benchmark is left out, and the reason printed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "agent/bench_agent_process.hpp"
#include "bench_folder.hpp"
#include "cross_system/wine_desk.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmor;

// One desk, its own agent and the hello inspection, paired; `failure` says what went wrong.
struct DeskAndAgent {
  bench::BenchFolder folder;
  std::optional<bench::BenchAgent> agent;
  fs::path inspection;
  std::string failure;

  // `make_desk` is called once the folders exist: it gives the desk, or none with `failure` set.
  template <typename MakeDesk>
  explicit DeskAndAgent(MakeDesk make_desk) {
    const fs::path home = folder.path / "desk-home";
    fs::create_directories(home);
    ::setenv("VELMOR_HOME", home.c_str(), 1);
    desk = make_desk(*this);
    if (!desk) return;
    inspection = folder.path / "hello";
    fs::create_directories(inspection);
    fs::copy(VELMOR_SOURCE_DIR "/examples/hello", inspection, fs::copy_options::recursive);
    Result<bench::BenchAgent> started =
        bench::start_agent(folder.path / "agent-home", folder.path / "line");
    if (!started.ok()) {
      failure = started.error().text();
      return;
    }
    agent.emplace(std::move(*started));
    const test::ProgramOutput code = test::run_program_feeding(
        {"agent", "code", "--home", (folder.path / "agent-home").string()}, std::nullopt,
        VELMOR_BIN_DIR "/velmor");
    const test::ProgramOutput paired =
        desk->run({"target", "pair", "line", agent->address, "--code-stdin"}, code.out);
    if (code.exit_code != 0 || paired.exit_code != 0) failure = code.err + paired.err;
  }

  std::unique_ptr<test::Desk> desk;
};

void deploy_round_trips(benchmark::State& state, const DeskAndAgent& rig) {
  if (!rig.failure.empty()) {
    state.SkipWithError(rig.failure.c_str());
    return;
  }
  const std::string inspection = rig.desk->path(rig.inspection);
  for (auto _ : state) {
    const test::ProgramOutput deployed = rig.desk->run({"deploy", inspection, "line"});
    if (deployed.exit_code != 0) {
      state.SkipWithError(("the deploy failed: " + deployed.err).c_str());
      return;
    }
  }
}

// Seconds per round trip of the Linux desk, once it has run.
double linux_seconds = 0;

void LinuxDeskDeploy(benchmark::State& state) {
  const DeskAndAgent rig([](DeskAndAgent&) { return std::make_unique<test::LinuxDesk>(); });
  const auto started = std::chrono::steady_clock::now();
  deploy_round_trips(state, rig);
  if (state.iterations() > 0) {
    linux_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
        static_cast<double>(state.iterations());
  }
}
BENCHMARK(LinuxDeskDeploy)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void WindowsDeskDeploy(benchmark::State& state) {
  const DeskAndAgent rig([](DeskAndAgent& made) -> std::unique_ptr<test::Desk> {
    auto desk = std::make_unique<test::WineDesk>(made.folder.path / "desk",
                                                 fs::path(VELMOR_BIN_DIR "/velmor"));
    if (!desk->ready()) {
      made.failure = desk->skip_reason();
      return nullptr;
    }
    return desk;
  });
  const auto started = std::chrono::steady_clock::now();
  deploy_round_trips(state, rig);
  if (state.iterations() > 0 && linux_seconds > 0) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
        static_cast<double>(state.iterations());
    state.counters["times_linux"] = seconds / linux_seconds;
  }
}

// Registered after the Linux desk, whose time it is compared with, and only with a program.
const bool kWindowsDesk = [] {
  const char* program = std::getenv("VELMOR_WINDOWS_PROGRAM");
  if (program == nullptr || *program == '\0') {
    std::fprintf(stderr,
                 "WindowsDeskDeploy left out: set VELMOR_WINDOWS_PROGRAM to the Windows build's "
                 "velmor.exe\n");
    return false;
  }
  benchmark::RegisterBenchmark("WindowsDeskDeploy", WindowsDeskDeploy)
      ->Iterations(10)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
