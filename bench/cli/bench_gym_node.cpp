// `gym node`'s search for the run that made a node's model, over an inspection of 20 projects of
// 10 runs each where no run pinned the model (every record is read), side by side with its floor:
// hashing the model once and reading the 200 run.toml files. The search parses each record and
// stops there, so the two should be close.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "bench_folder.hpp"
#include "gym/node_model.hpp"

namespace {
namespace fs = std::filesystem;

constexpr int kProjects = 20;
constexpr int kRunsEach = 10;
constexpr std::size_t kModelBytes = std::size_t{8} << 20;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string two_digits(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// A run record of the size training writes, pinning a model other than the node's.
std::string run_record(int project, int run) {
  return "run_version = 1\nproject = \"p" + two_digits(project) +
         "\"\nstarted_at = 1767000000\nended_at = 1767000900\nstatus = \"finished\"\n\n"
         "[settings]\nepochs = 30\nhold_out = 0.2\nseed = " +
         std::to_string(run) +
         "\nbatch = 16\nlr = 0.001\nflip = false\nlight = true\nfrom_scratch = false\n\n"
         "[data]\ntrain = 180\nheld_out = 45\nclasses = [\"ok\", \"scratch\", \"dent\"]\n\n"
         "[model]\nfile = \"model.onnx\"\nhash = \"sha256:" +
         std::string(62, 'a') + two_digits(run) + "\"\nbytes = 8388608\nmodel_version = \"p" +
         two_digits(project) + "-" + std::to_string(run) +
         "\"\n\n[result]\nbest_epoch = 27\nloss = 0.0421\n";
}

struct Inspection {
  velmor::bench::BenchFolder own;
  std::string pipeline;
  std::vector<fs::path> records;
  Inspection() : pipeline((own.path / "pipeline.toml").string()) {
    write(pipeline,
          "format_version = 2\n\n[[node]]\nid = \"look\"\ntype = \"cnn\"\n"
          "params.model.file = \"models/look.onnx\"\nparams.run.score_threshold = 0.5\n");
    write(own.path / "models/look.onnx", std::string(kModelBytes, '\x5a'));
    for (int p = 0; p < kProjects; ++p) {
      const fs::path project = own.path / "gym" / ("p" + two_digits(p));
      write(project / "gym.toml", "task = \"classify\"\n");
      for (int r = 0; r < kRunsEach; ++r) {
        const fs::path record = project / "runs" / ("20260101-0000" + two_digits(r)) / "run.toml";
        write(record, run_record(p, r));
        records.push_back(record);
      }
    }
  }
};

void BM_GymNodeSearch(benchmark::State& state) {
  const Inspection inspection;
  for (auto _ : state) {
    auto answer = velmor::gym::trace_node_model(inspection.pipeline, "look");
    if (!answer.ok() || answer->made_by) state.SkipWithError("the search should find no run");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_GymNodeSearch)->Unit(benchmark::kMillisecond);

void BM_HashModelAndReadRecords(benchmark::State& state) {
  const Inspection inspection;
  for (auto _ : state) {
    auto digest = velmor::file_sha256(inspection.own.path / "models/look.onnx");
    benchmark::DoNotOptimize(digest);
    for (const fs::path& record : inspection.records) {
      auto text = velmor::read_file(record);
      benchmark::DoNotOptimize(text);
    }
  }
}
BENCHMARK(BM_HashModelAndReadRecords)->Unit(benchmark::kMillisecond);

}  // namespace
