// The trainer script against a bare PyTorch loop: a 2-epoch classify run on 12 crops of 32x32 on
// one processor, as `gym train` starts it (Python and PyTorch loaded, events printed, scores,
// BatchNorm recalibration and the ONNX export), and the same network trained on the same crops
// by a loop that does nothing else. Both are whole processes, so both pay for loading PyTorch.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "gym/trainer_script.hpp"
#include "platform/child_process.hpp"

namespace {

const char* kPython = "/usr/bin/python3";

struct Prepared {
  velmor::bench::BenchFolder folder;
  std::string script;
  Prepared() {
    std::filesystem::create_directories(folder.path / "env");
    script = velmor::gym::write_trainer_script(folder.path / "env").value().string();
    run({kPython, std::string(VELMOR_SOURCE_DIR) + "/tests/gym/trainer/make_export.py",
         (folder.path / "export").string(), (folder.path / "run").string(),
         R"({"augment": {"flip": true, "light": true}, "batch": 4, "epochs": 2, "held_out": [],
             "lr": 0.001, "model_version": 1, "pretrained": false, "seed": 1})",
         "--task", "classify", "--count", "12"});
  }
  // One processor: PyTorch's and its libraries' thread pools at one thread.
  // Empty when the child succeeded, else how it ended and the end of what it wrote on errors.
  std::string run(const std::vector<std::string>& argv) const {
    velmor::platform::ChildSpec spec;
    spec.argv = argv;
    spec.folder = folder.path;
    spec.environment = {{"OMP_NUM_THREADS", "1"},
                        {"MKL_NUM_THREADS", "1"},
                        {"TORCH_HOME", (folder.path / "torch").string()},
                        {"PYTHONDONTWRITEBYTECODE", "1"}};
    auto ran = velmor::platform::run_child_capturing(spec, std::chrono::minutes(5));
    if (ran.end.succeeded()) return {};
    std::string tail =
        ran.errors.size() > 400 ? ran.errors.substr(ran.errors.size() - 400) : ran.errors;
    return velmor::platform::end_words(ran.end) + ": " + tail;
  }
};

Prepared& prepared() {
  static Prepared made;
  return made;
}

void BM_TrainerClassifyRun(benchmark::State& state) {
  Prepared& p = prepared();
  for (auto _ : state) {
    std::filesystem::remove(p.folder.path / "run" / "model.onnx");
    std::string failed = p.run({kPython, p.script, "--export", (p.folder.path / "export").string(),
                                "--run", (p.folder.path / "run").string()});
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
  }
}
BENCHMARK(BM_TrainerClassifyRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_BareTorchLoop(benchmark::State& state) {
  Prepared& p = prepared();
  for (auto _ : state) {
    std::string failed =
        p.run({kPython, std::string(VELMOR_SOURCE_DIR) + "/bench/gym/bare_torch_loop.py",
               (p.folder.path / "export").string(), "2", "4"});
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      break;
    }
  }
}
BENCHMARK(BM_BareTorchLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
