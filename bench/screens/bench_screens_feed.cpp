// The screens feed as a line meets it: `velmor run --follow --publish` on the bundled example, with
// its own small part picture (argument 0) and with a camera-sized one whose frames come at about
// the rate of a line (argument 1), beside the same follow without publishing (frames a second,
// the whole process each time), and
// the CPU an idle `velmor hmi watch` spends over 10 s beside a bare loop that stats the feed file
// every 25 ms in a process of its own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_folder.hpp"
#include "part_picture.hpp"
#include "quiet_program.hpp"

extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kFollowFrames = 100;
// A grey picture of this size takes a frame of the bundled example about 20 ms to read.
constexpr std::uint32_t kPartWidth = 2592;
constexpr std::uint32_t kPartHeight = 1944;
constexpr auto kIdleSpan = 10s;

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  fs::path line = root / "line";
  fs::path camera_line = root / "camera";
  fs::path feed = line / ".velmor" / "pipeline.live.json";
  Scene() {
    fs::create_directories(root / "home");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
    ::unsetenv("VELMOR_STATE");
    for (const fs::path& folder : {line, camera_line}) {
      fs::create_directories(folder / ".velmor");
      fs::copy_file(fs::path(VELMOR_EXAMPLE) / "pipeline.toml", folder / "pipeline.toml");
    }
    fs::copy_file(fs::path(VELMOR_EXAMPLE) / "part.png", line / "part.png");
    velmor::bench::write_part_png(camera_line / "part.png", kPartWidth, kPartHeight, 1, 0);
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void follow(benchmark::State& state, bool publish) {
  const fs::path& line = state.range(0) == 0 ? scene().line : scene().camera_line;
  std::vector<std::string> args = {"run", line.string(), "--follow", std::to_string(kFollowFrames),
                                   "--json"};
  if (publish) args.push_back("--publish");
  for (auto _ : state) {
    if (velmor::bench::run_program(args) != 0) {
      state.SkipWithError("the follow did not pass");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFollowFrames);
}

void BM_Follow(benchmark::State& state) {
  follow(state, false);
}
void BM_FollowPublish(benchmark::State& state) {
  follow(state, true);
}

// The CPU seconds a child spent, user and system.
double cpu_seconds(const struct rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Ends the child after the idle span and gives the CPU it used.
double cpu_after_span(pid_t pid) {
  velmor::bench::remember_child(pid);
  std::this_thread::sleep_for(kIdleSpan);
  ::kill(pid, SIGTERM);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  velmor::bench::forget_child(pid);
  return cpu_seconds(usage);
}

void BM_IdleWatch(benchmark::State& state) {
  // One record in the feed: the watch prints it and then has nothing new for the whole span.
  std::ofstream(scene().feed) << R"({"event":"frame","seq":1,"at_ms":0,"frames":{}})";
  const std::string program = VELMOR_PROGRAM;
  const std::string line = scene().line.string();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("hmi"),
                             const_cast<char*>("watch"),         const_cast<char*>(line.c_str()),
                             const_cast<char*>("--json"),        nullptr};
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
      state.SkipWithError("hmi watch did not start");
      break;
    }
    state.SetIterationTime(cpu_after_span(pid));
  }
}

void BM_BareStatLoop(benchmark::State& state) {
  const std::string feed = scene().feed.string();
  for (auto _ : state) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      struct stat info {};
      for (;;) {
        (void)::stat(feed.c_str(), &info);
        std::this_thread::sleep_for(25ms);
      }
    }
    state.SetIterationTime(cpu_after_span(pid));
  }
}

BENCHMARK(BM_Follow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FollowPublish)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_IdleWatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_BareStatLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
