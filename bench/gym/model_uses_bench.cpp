// Finding the settings and screens that still name a class a cnn node's new model drops, over a
// pipeline of 500 nodes and 50 operator screens, side by side with parsing that pipeline and
// reading and parsing the 50 screen files alone (the floor any search of them has to pay).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "bench_folder.hpp"
#include "gym/model_uses.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"

namespace {
using namespace velmor;
namespace fs = std::filesystem;

struct Inspection {
  bench::BenchFolder folder;
  std::string pipeline;
};

// 500 nodes: the cnn node `mark`, then nodes whose settings read its answers (one in ten names
// the class that goes) among lists, nested tables and numbers; 50 screens of 12 elements each.
const Inspection& inspection() {
  static Inspection in;
  static const bool made = [] {
    std::string text = "format_version = 2\n\n[[node]]\nid = \"mark\"\ntype = \"cnn\"\n";
    for (int i = 1; i < 500; ++i) {
      const std::string cls = i % 10 == 0 ? "crack" : "dent";
      text += "\n[[node]]\nid = \"n" + std::to_string(i) +
              "\"\ntype = \"logic\"\n# reads the network's answer\n[node.params]\n"
              "expr = \"mark.scores." +
              cls +
              " > 0.5 and other.count == 3\"\n"
              "inputs = [\"mark.best_class\", \"n" +
              std::to_string(i - 1) +
              ".ok\", \"remark.scores.crack\"]\n"
              "limits = { low = 0.1, high = 0.9, note = \"mark.best_class == 'good'\" }\n"
              "enabled_when = \"mark.count > 0\"\n";
    }
    in.pipeline = std::move(text);
    const fs::path hmi = in.folder.path / "hmi";
    fs::create_directories(hmi);
    for (int s = 0; s < 50; ++s) {
      std::string screen = "title = \"Screen " + std::to_string(s) + "\"\n";
      for (int e = 0; e < 12; ++e) {
        screen += "\n[[element]]\nid = \"e" + std::to_string(e) + "\"\nkind = \"lamp\"\n" +
                  "bind = \"mark.scores." + (e == 0 ? "crack" : "dent") + "\"\n" +
                  "label = \"Element " + std::to_string(e) + "\"\n";
      }
      if (!write_file(hmi / ("s" + std::to_string(s) + ".view.toml"), screen).ok()) std::abort();
    }
    return true;
  }();
  benchmark::DoNotOptimize(made);
  return in;
}

void BM_ParsePipelineAndScreens(benchmark::State& state) {
  const Inspection& in = inspection();
  for (auto _ : state) {
    Result<toml::Document> doc = toml::parse_document(in.pipeline);
    benchmark::DoNotOptimize(doc);
    for (const fs::path& file : gym::screen_files(in.folder.path)) {
      Result<std::string> text = read_file(file);
      Result<toml::Value> screen = toml::parse_value(*text);
      benchmark::DoNotOptimize(screen);
    }
  }
}
BENCHMARK(BM_ParsePipelineAndScreens)->Unit(benchmark::kMillisecond);

void BM_GoneClassUses(benchmark::State& state) {
  const Inspection& in = inspection();
  std::size_t found = 0;
  for (auto _ : state) {
    Result<toml::Document> doc = toml::parse_document(in.pipeline);
    found = gym::gone_class_uses(*doc, in.folder.path, "mark", {"crack", "scratch"}).size();
    benchmark::DoNotOptimize(found);
  }
  if (found != 49 + 50) state.SkipWithError("the warnings found are not the ones made");
}
BENCHMARK(BM_GoneClassUses)->Unit(benchmark::kMillisecond);

}  // namespace
