// Whole processes of `velmor assist` beside `velmor --version`, run in turn in the same
// iterations: the approval gate given a small hook input (a `Bash` call of `velmor deploy line3`,
// counter `gate_vs_version`, the goal 1.5 or less), and `--print-command` in an inspection whose
// briefing files are already current (counter `print_vs_version`, the goal 3 or less).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "quiet_program.hpp"

namespace {
namespace fs = std::filesystem;

using velmor::bench::run_child;

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path inspection = own.path / "seat";
  fs::path hook_input = own.path / "hook.json";
  Scene() {
    fs::create_directories(inspection);
    std::ofstream(inspection / "pipeline.toml") << "format_version = 2\n";
    std::ofstream(hook_input)
        << R"({"session_id":"s1","hook_event_name":"PreToolUse","tool_name":"Bash",)"
        << R"("tool_input":{"command":"velmor deploy line3","description":"Deploy"}})";
    // The assistant is never started: a stand-in program stands where Claude Code would be found.
    const fs::path claude = own.path / "claude";
    std::ofstream(claude) << "#!/bin/sh\nexit 0\n";
    ::chmod(claude.c_str(), 0755);
    ::setenv("VELMOR_ASSIST_BIN", claude.c_str(), 1);
    ::unsetenv("VELMOR_ASSIST_APPROVED");
  }
};

double seconds_of(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double timed(const std::vector<std::string>& args, const std::string& input, bool& ok) {
  const auto started = std::chrono::steady_clock::now();
  ok = ok && run_child(VELMOR_PROGRAM, args, input).code == 0;
  return seconds_of(started);
}

void BM_AssistBesideVersion(benchmark::State& state) {
  const Scene scene;
  const std::vector<std::string> print = {"assist", "--print-command", "--pipeline",
                                          scene.inspection.string()};
  bool ok = run_child(VELMOR_PROGRAM, print).code == 0;  // the briefing files are written once
  double version = 0;
  double gate = 0;
  double printed = 0;
  for (auto _ : state) {
    version += timed({"--version"}, "/dev/null", ok);
    gate += timed({"assist", "--gate"}, scene.hook_input.string(), ok);
    printed += timed(print, "/dev/null", ok);
    if (!ok) {
      state.SkipWithError("a run did not end with exit code 0");
      return;
    }
  }
  state.counters["gate_vs_version"] = version > 0 ? gate / version : 0;
  state.counters["print_vs_version"] = version > 0 ? printed / version : 0;
}
BENCHMARK(BM_AssistBesideVersion)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
