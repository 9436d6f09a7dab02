// The read-only commands as the editor and assistants meet them: the built program started cold
// as a child process for `graph --json` on a 1000-node inspection and `check` on a 100-node one,
// each beside `velmor validate` of the same file (counter `vs_validate`: its wall time over
// validate's in the same run), `explain` of the 1000-node inspection's last run, and
// `expression`, `describe`, `audit <type>` and `audit` of every type.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;

// Runs the program with its output thrown away; gives its exit code.
int run_program(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  const std::string program = VELMOR_PROGRAM;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int code = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) code = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  return code;
}

// A fixture source, then `count - 1` conditions in a row, each going on to the next when it
// decides true.
std::string row_of_conditions(int count) {
  std::string text =
      "format_version = 2\n\n[flow]\nstart = \"fix\"\n\n[[node]]\nid = \"fix\"\n"
      "type = \"fixture_source\"\nnext = \"c1\"\nparams = { x = 1.0, y = 2.0 }\n";
  for (int i = 1; i < count; ++i) {
    text += "\n[[node]]\nid = \"c" + std::to_string(i) + "\"\ntype = \"condition\"\n";
    if (i + 1 < count) text += "next = { true = \"c" + std::to_string(i + 1) + "\" }\n";
    text += "params = { expression = \"fix.fixture.x > fix.fixture.y\" }\n";
  }
  return text;
}

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  fs::path large;  // 1000 nodes, with a last run
  fs::path small;  // 100 nodes
  Scene() {
    fs::create_directories(root / "home");
    fs::create_directories(root / "large");
    fs::create_directories(root / "small");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
    large = root / "large" / "pipeline.toml";
    small = root / "small" / "pipeline.toml";
    std::ofstream(large, std::ios::binary) << row_of_conditions(1000);
    std::ofstream(small, std::ios::binary) << row_of_conditions(100);
    run_program({"run", large.string()});
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

double seconds_of(const std::vector<std::string>& args, int& code) {
  const auto started = std::chrono::steady_clock::now();
  code = run_program(args);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// One command per iteration and one validate of the same file beside it, outside the measured
// time, so that the ratio of the two comes from the same run.
void beside_validate(benchmark::State& state, const std::vector<std::string>& args,
                     const fs::path& pipeline) {
  double validate_seconds = 0;
  double command_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int validated = 0;
    validate_seconds += seconds_of({"validate", pipeline.string()}, validated);
    state.ResumeTiming();
    int code = 0;
    command_seconds += seconds_of(args, code);
    if (code != 0 || validated != 0) {
      state.SkipWithError("the command or the validate did not succeed");
      break;
    }
  }
  if (validate_seconds > 0) state.counters["vs_validate"] = command_seconds / validate_seconds;
}

void alone(benchmark::State& state, const std::vector<std::string>& args) {
  scene();
  for (auto _ : state) {
    if (run_program(args) != 0) {
      state.SkipWithError("the command did not succeed");
      break;
    }
  }
}

void BM_GraphJson1000(benchmark::State& state) {
  beside_validate(state, {"graph", scene().large.string(), "--json"}, scene().large);
}
BENCHMARK(BM_GraphJson1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Explain1000(benchmark::State& state) {
  alone(state, {"explain", scene().large.string(), "c999"});
}
BENCHMARK(BM_Explain1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Check100(benchmark::State& state) {
  beside_validate(state, {"check", scene().small.string(), "c50", "expression", "fix.fixture.y"},
                  scene().small);
}
BENCHMARK(BM_Check100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Expression(benchmark::State& state) {
  alone(state, {"expression"});
}
BENCHMARK(BM_Expression)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Describe(benchmark::State& state) {
  alone(state, {"describe", "counter"});
}
BENCHMARK(BM_Describe)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AuditType(benchmark::State& state) {
  alone(state, {"audit", "counter"});
}
BENCHMARK(BM_AuditType)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AuditAll(benchmark::State& state) {
  alone(state, {"audit"});
}
BENCHMARK(BM_AuditAll)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
