// `velmor camera grab --on line3` from a desk, a real agent on loopback taking the picture from the
// aravis fake camera and the desk writing it, beside the same grab typed on the agent's machine
// itself (goal: within 1.3x of it), side by side in one run. Run it with its network isolated, so
// that it has 127.0.0.1:3956 to itself:
//   tests/gige/isolated-network build/release/bin/bench_camera_on
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../gige/loopback_only.hpp"
#include "base/digest.hpp"
#include "bench_folder.hpp"
#include "quiet_program.hpp"

namespace {
namespace fs = std::filesystem;

using velmor::bench::run_program;

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// One line the agent printed, without its line end; empty at the end of its output.
std::string read_line(int fd) {
  std::string line;
  char byte = 0;
  while (::read(fd, &byte, 1) == 1 && byte != '\n') line += byte;
  return line;
}

// The fake camera, an agent whose cameras.toml registers it as cam1 and which knows this desk by
// its token, and the desk's per-user folder in which the target line3 is that agent.
struct Scene {
  velmor::bench::BenchFolder own;
  fs::path desk = own.path / "desk";
  fs::path line_pc = own.path / "line-pc";
  pid_t camera = -1;
  pid_t agent = -1;
  bool ready = false;

  Scene() {
    if (!velmor::bench::only_loopback()) return;
    camera = ::fork();
    if (camera == 0) {
      ::execlp("arv-fake-gv-camera-0.8", "arv-fake-gv-camera-0.8", "-i", "127.0.0.1", nullptr);
      ::_exit(127);
    }
    velmor::bench::remember_child(camera);
    write_text(line_pc / "cameras.toml", "cam1 = { address = \"127.0.0.1\" }\n");
    write_text(
        line_pc / "agent/paired.toml",
        "[desk]\npaired = 1\ntoken = \"" + velmor::sha256_digest("desk-token").value() + "\"\n");
    if (!start_agent()) return;
    // The first grab that succeeds has fetched and cached the camera's description.
    ::setenv("VELMOR_HOME", line_pc.c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ready = run_program({"camera", "grab", "cam1", "-o", (own.path / "warm.png").string()}) == 0;
    }
  }

  // Starts `velmor agent` and records it on the desk from the address and certificate it shows.
  bool start_agent() {
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string home = line_pc.string();
    const std::string line = (own.path / "line3").string();
    const char* argv[] = {VELMOR_PROGRAM, "agent",     "--home", home.c_str(), "--port", "0",
                          "--bind",       "127.0.0.1", "--line", line.c_str(), nullptr};
    const bool started = posix_spawn(&agent, VELMOR_PROGRAM, &actions, nullptr,
                                     const_cast<char* const*>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (!started) agent = -1;
    velmor::bench::remember_child(agent);
    // "velmor agent 0.1.0 on <address>, as `...`", then a line, then "certificate sha256:...".
    const std::string first = started ? read_line(out[0]) : std::string();
    read_line(out[0]);
    const std::string third = started ? read_line(out[0]) : std::string();
    ::close(out[0]);
    const std::size_t on = first.find(" on ");
    const std::size_t comma = first.find(", as ");
    const std::size_t pin = third.find("sha256:");
    if (on == std::string::npos || comma == std::string::npos || pin == std::string::npos)
      return false;
    const fs::path folder = desk / "targets" / "line3";
    write_text(desk / "targets.toml", "line3 = '" + folder.string() + "'\n");
    write_text(folder / "agent.toml", "certificate = \"" + third.substr(pin) + "\"\nhost = \"" +
                                          first.substr(on + 4, comma - on - 4) +
                                          "\"\ntoken = \"desk-token\"\n");
    return true;
  }

  ~Scene() {
    for (const pid_t pid : {agent, camera}) {
      if (pid <= 0) continue;
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      velmor::bench::forget_child(pid);
    }
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void grab_as(benchmark::State& state, const fs::path& home, const std::vector<std::string>& args) {
  if (!scene().ready) {
    state.SkipWithError("needs an isolated network with the aravis fake camera");
    return;
  }
  ::setenv("VELMOR_HOME", home.c_str(), 1);
  for (auto _ : state) {
    if (run_program(args) != 0) {
      state.SkipWithError("camera grab failed");
      return;
    }
  }
}

// The grab typed on the line PC, its picture written there.
void BM_GrabOnTheLinePcItself(benchmark::State& state) {
  grab_as(state, scene().line_pc,
          {"camera", "grab", "cam1", "-o", (scene().own.path / "here.png").string()});
}
BENCHMARK(BM_GrabOnTheLinePcItself)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grab typed on the desk with --on, its picture written on the desk.
void BM_GrabOnTargetFromTheDesk(benchmark::State& state) {
  grab_as(state, scene().desk,
          {"camera", "grab", "cam1", "--on", "line3", "-o",
           (scene().own.path / "brought.png").string()});
}
BENCHMARK(BM_GrabOnTargetFromTheDesk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
