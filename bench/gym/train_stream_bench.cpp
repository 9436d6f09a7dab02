// Following the trainer's output as `gym train` does (each line into log.jsonl, read as an event
// and shown as a progress line) beside the same trainer with its output sent to /dev/null. The
// trainer is a stand-in uv that runs a Python script printing 100,000 epoch events, each flushed;
// the export and the environment check are not part of it. Goal: within 1.2x. Run it in Release:
//   build/bench/bin/bench_gym_train_stream
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "gym/trainer/trainer_process.hpp"
#include "platform/child_process.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLines = "100000";

struct Prepared {
  velmor::bench::BenchFolder folder;
  fs::path run = folder.path / "run";
  std::vector<std::string> command;
  Prepared() {
    fs::create_directories(run);
    const fs::path uv = folder.path / "uv";
    std::ofstream(uv) << "#!/bin/sh\nexec /usr/bin/python3 " << VELMOR_SOURCE_DIR
                      << "/bench/gym/printing_trainer.py " << kLines << " \"$@\"\n";
    fs::permissions(uv, fs::perms::owner_all);
    command = {uv.string(), "--export", (folder.path / "export").string(), "--run", run.string()};
  }
};

Prepared& prepared() {
  static Prepared made;
  return made;
}

void BM_GymTrainFollowsTheTrainer(benchmark::State& state) {
  Prepared& p = prepared();
  std::ofstream null("/dev/null");
  for (auto _ : state) {
    auto ended = velmor::gym::run_trainer(p.command, p.run, state.range(0) != 0, null, null);
    if (!ended.ok() || !ended->end.succeeded()) {
      state.SkipWithError("the trainer did not run");
      break;
    }
  }
}
BENCHMARK(BM_GymTrainFollowsTheTrainer)
    ->ArgName("json")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_TrainerIntoDevNull(benchmark::State& state) {
  Prepared& p = prepared();
  for (auto _ : state) {
    const velmor::platform::ChildEnd end =
        velmor::platform::run_child(p.command, std::chrono::minutes(5));
    if (!end.succeeded()) {
      state.SkipWithError("the trainer did not run");
      break;
    }
  }
}
BENCHMARK(BM_TrainerIntoDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
