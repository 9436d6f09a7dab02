// `velmor gym pack` of a 2 GB project (one sparse 2 GB run file beside a few small files), run as
// the program: its time, and its peak resident memory, which must stay under 64 MB because the
// files are streamed into the package rather than held.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "bench_folder.hpp"

extern char** environ;

namespace {
using namespace velmor;
namespace fs = std::filesystem;

constexpr const char* kProgram = VELMOR_BIN_DIR "/velmor";
constexpr off_t kRunFileBytes = 2LL * 1000 * 1000 * 1000;
constexpr double kResidentLimitMb = 64;

struct Project {
  bench::BenchFolder folder;
  fs::path root = folder.path / "gym/bolts";
  fs::path output = folder.path / "bolts.gym.velmor";

  Project() {
    fs::create_directories(root / "captures");
    fs::create_directories(root / "runs/r1");
    if (!write_file(root / "gym.toml", "task = \"classify\"\n").ok()) std::abort();
    if (!write_file(root / "captures/000001.png", std::string(5000, 'p')).ok()) std::abort();
    if (!write_file(root / "captures/000001.toml", "capture_version = 1\n").ok()) std::abort();
    // Sparse: no disk blocks until read, and reads as zeros.
    const int fd = ::open((root / "runs/r1/model.onnx").c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0 || ::ftruncate(fd, kRunFileBytes) != 0) std::abort();
    ::close(fd);
  }
};

// Runs the program with its output thrown away; the exit status and the child's peak resident
// memory in megabytes.
std::pair<int, double> run_measured(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kProgram));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, kProgram, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1, 0};
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return {-1, 0};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          static_cast<double>(usage.ru_maxrss) / 1024};
}

void BM_GymPackTwoGigabytes(benchmark::State& state) {
  Project project;
  double peak = 0;
  for (auto _ : state) {
    const auto [code, resident] =
        run_measured({"gym", "pack", project.root.string(), "-o", project.output.string()});
    if (code != 0) {
      state.SkipWithError("gym pack failed");
      return;
    }
    peak = std::max(peak, resident);
    state.PauseTiming();
    fs::remove(project.output);
    state.ResumeTiming();
  }
  state.counters["peak_resident_MB"] = peak;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kRunFileBytes);
  if (peak >= kResidentLimitMb) state.SkipWithError("gym pack held more than 64 MB");
}
BENCHMARK(BM_GymPackTwoGigabytes)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
