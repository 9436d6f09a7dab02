// A ready `velmor gym toolchain` with a valid probe.txt against starting the stand-in nvidia-smi
// alone: the report should cost little more than the one child it starts. uv is a stand-in in
// the environment's bin folder that counts its probes; PATH holds only the stand-in nvidia-smi.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "bench_folder.hpp"
#include "gym/trainer/environment_check.hpp"
#include "gym/trainer/environment_project.hpp"
#include "gym/trainer/toolchain_command.hpp"
#include "platform/child_process.hpp"
#include "platform/toolchain.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmor;

void write_script(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  fs::permissions(file, fs::perms::owner_all);
}

// A ready environment on a computer with an NVIDIA card, its probe already cached.
struct ReadyEnvironment {
  bench::BenchFolder folder;
  fs::path env = folder.path / "gym-env";
  fs::path probes = folder.path / "probes";

  ReadyEnvironment() {
    write_script(folder.path / "path" / "nvidia-smi", "#!/bin/sh\necho 'GPU 0: stand-in'\n");
    write_script(env / "bin" / "uv", "#!/bin/sh\necho probe >> " +
                                         platform::shell_quote(probes.string()) +
                                         "\necho '2.5.1+cu126 True'\n");
    ::setenv("VELMOR_GYM_ENV", env.c_str(), 1);
    ::setenv("PATH", (folder.path / "path").c_str(), 1);
    ::unsetenv("XDG_BIN_HOME");
    ::setenv("HOME", (folder.path / "home").c_str(), 1);
    fs::create_directories(env / ".venv" / "lib" / "python3.12" / "site-packages");
    std::ofstream(env / "pyproject.toml", std::ios::binary)
        << gym::environment_project_text(gym::kFlavourCuda);
    std::ofstream(env / "uv.lock", std::ios::binary) << "# resolved\n";
    (void)gym::check_environment();  // writes probe.txt
  }

  bool probed_again() const {
    std::ifstream in(probes);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) ++count;
    return count != 1;
  }
};

ReadyEnvironment& ready() {
  static ReadyEnvironment environment;
  return environment;
}

void BM_ReadyToolchainReport(benchmark::State& state) {
  ReadyEnvironment& environment = ready();
  std::cout.flush();
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, 1);
  int code = 0;
  for (auto _ : state) {
    Result<int> answer = gym::run_gym_toolchain(false, false, platform::default_uv_installer());
    code = answer ? *answer : -1;
    benchmark::DoNotOptimize(code);
  }
  std::cout.flush();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(null);
  if (code != 0) state.SkipWithError("the environment was not ready");
  if (environment.probed_again()) state.SkipWithError("the probe ran again");
}
BENCHMARK(BM_ReadyToolchainReport)->Unit(benchmark::kMillisecond);

void BM_NvidiaSmiAlone(benchmark::State& state) {
  ready();
  for (auto _ : state) {
    const platform::CapturedRun run =
        platform::run_child_capturing({"nvidia-smi", "-L"}, std::chrono::seconds(30), true);
    benchmark::DoNotOptimize(run.end.code);
  }
}
BENCHMARK(BM_NvidiaSmiAlone)->Unit(benchmark::kMillisecond);

}  // namespace
