// Finding things as the editor does: `pipelines --unchecked` over 200 inspections started cold as
// a child process; the checked listing of 64 twenty-node inspections beside 64 `velmor validate`
// runs one after the other in the same run (counter `vs_validate`); and `docs search` in-process
// over 150 pages of about 5 KB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "cli/docs/docs_command.hpp"
#include "quiet_program.hpp"
#include "row_of_checks.hpp"

namespace {

namespace fs = std::filesystem;
using velmor::bench::row_of_checks;
using velmor::bench::run_program;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A folder of `count` inspections of `nodes` nodes each, removed at the end.
struct Tree {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  Tree(int count, int nodes) {
    for (int i = 0; i < count; ++i) {
      write(root / ("line" + std::to_string(i)) / "pipeline.toml", row_of_checks(nodes, 0));
    }
  }
};

void BM_PipelinesUnchecked(benchmark::State& state) {
  static const Tree tree(200, 20);
  for (auto _ : state) {
    if (run_program({"pipelines", "--unchecked", "--json", tree.root.string()}) != 0) {
      state.SkipWithError("pipelines failed");
    }
  }
}
BENCHMARK(BM_PipelinesUnchecked)->Unit(benchmark::kMillisecond)->UseRealTime();

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PipelinesChecked(benchmark::State& state) {
  static const Tree tree(64, 20);
  double listing = 0;
  double validating = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (run_program({"pipelines", "--json", tree.root.string()}) != 0) {
      state.SkipWithError("pipelines failed");
    }
    listing += seconds_since(start);
    state.PauseTiming();
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < 64; ++i) {
      run_program({"validate", (tree.root / ("line" + std::to_string(i))).string()});
    }
    validating += seconds_since(start);
    state.ResumeTiming();
  }
  state.counters["vs_validate"] = validating > 0 ? listing / validating : 0;
}
BENCHMARK(BM_PipelinesChecked)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 150 pages of about 5 KB in six areas, every page sharing the common words.
struct Library {
  std::map<std::string, std::string> files;
  std::vector<velmor::server::Asset> assets;
  Library() {
    const char* areas[] = {"start", "concepts", "nodes", "cameras", "comms", "reference"};
    std::string pages = "[";
    for (int i = 0; i < 150; ++i) {
      const std::string slug = std::string(areas[i % 6]) + "/page-" + std::to_string(i);
      if (i > 0) pages += ',';
      pages += R"({"slug":")" + slug + R"(","area":")" + areas[i % 6] +
               R"(","title":"Camera page )" + std::to_string(i) +
               R"(","summary":"How a camera is found, set and checked",)" +
               R"("tags":["camera","network"],"terms":["region of interest"]})";
      std::string text;
      while (text.size() < 5000) {
        text +=
            "The camera sends each picture over the network; a region tells the node where "
            "to look, and a tolerance decides whether the part passes. Page " +
            std::to_string(i) + ". ";
      }
      files["docs/md/" + slug + ".md"] = text;
    }
    files["docs/pages.json"] =
        R"({"areas":[],"synonyms":{"roi":["region"]},"pages":)" + pages + "]}";
    for (const auto& [name, bytes] : files) assets.push_back({name, "text/markdown", bytes});
  }
};

void BM_DocsSearch(benchmark::State& state) {
  static const Library library;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        velmor::cli::run_docs({"search", "camera", "roi", "passes"}, library.assets));
  }
}
BENCHMARK(BM_DocsSearch)->Unit(benchmark::kMillisecond);

}  // namespace
