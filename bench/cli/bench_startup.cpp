// How long the built program takes to start, do a short command and end, beside /bin/true, the
// least any program started the same way can take: `velmor types`, a run of an inspection with no
// nodes (refused at loading, exit code 3) and a run of one fixture node (exit code 2, no verdict).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "manifest/manifest_load.hpp"
#include "nodes/builtin_registry.hpp"
#include "quiet_program.hpp"
#include "toml/parse.hpp"

namespace {
namespace fs = std::filesystem;

using velmor::bench::run_child;

struct Scene {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  Scene() {
    fs::create_directories(root / "home");
    fs::create_directories(root / "empty");
    fs::create_directories(root / "one");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
    std::ofstream(root / "empty" / "pipeline.toml") << "format_version = 2\n";
    std::ofstream(root / "one" / "pipeline.toml")
        << "format_version = 2\n\n[flow]\nstart = \"fix\"\n\n[[node]]\nid = \"fix\"\n"
           "type = \"fixture_source\"\nparams = { x = 1.0, y = 2.0, angle = 0.0 }\n";
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

// The program timed: the one built beside this bench, or VELMOR_BENCH_PROGRAM (another build of
// it, to compare two in one run).
std::string program() {
  const char* other = std::getenv("VELMOR_BENCH_PROGRAM");
  return other != nullptr && *other != '\0' ? std::string(other) : std::string(VELMOR_PROGRAM);
}

void time_child(benchmark::State& state, const std::string& program,
                const std::vector<std::string>& args, int expected_code) {
  scene();
  for (auto _ : state) {
    if (run_child(program, args).code != expected_code) {
      state.SkipWithError("the program did not answer as expected");
      break;
    }
  }
}

void BM_BinTrue(benchmark::State& state) {
  time_child(state, "/bin/true", {}, 0);
}
BENCHMARK(BM_BinTrue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Types(benchmark::State& state) {
  time_child(state, program(), {"types"}, 0);
}
BENCHMARK(BM_Types)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunEmpty(benchmark::State& state) {
  time_child(state, program(), {"run", (scene().root / "empty").string()}, 3);
}
BENCHMARK(BM_RunEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RunOneNode(benchmark::State& state) {
  time_child(state, program(), {"run", (scene().root / "one").string()}, 2);
}
BENCHMARK(BM_RunOneNode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The built-in manifests' texts, loaded in this process on one thread: the TOML parse alone, the
// records read from it, the records and their rules; then the registration, which reads only the
// `[type]` tables, and the registration with every manifest loaded.
const std::vector<std::string>& builtin_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    for (const velmor::nodes::BuiltinType& type : velmor::nodes::builtin_types())
      out.push_back(velmor::nodes::builtin_manifest_text(type.type_id));
    return out;
  }();
  return texts;
}

template <typename Load>
void time_texts(benchmark::State& state, Load load) {
  for (auto _ : state) {
    for (const std::string& text : builtin_texts()) {
      if (!load(text)) {
        state.SkipWithError("a built-in manifest did not load");
        return;
      }
    }
  }
}

void BM_BuiltinTomlParse(benchmark::State& state) {
  time_texts(state, [](const std::string& text) { return velmor::toml::parse_value(text).ok(); });
}
BENCHMARK(BM_BuiltinTomlParse)->Unit(benchmark::kMillisecond);

void BM_BuiltinManifestRead(benchmark::State& state) {
  time_texts(state, [](const std::string& text) { return velmor::manifest_parse(text).ok(); });
}
BENCHMARK(BM_BuiltinManifestRead)->Unit(benchmark::kMillisecond);

void BM_BuiltinManifestLoad(benchmark::State& state) {
  time_texts(state, [](const std::string& text) { return velmor::manifest_load(text).ok(); });
}
BENCHMARK(BM_BuiltinManifestLoad)->Unit(benchmark::kMillisecond);

void BM_RegisterBuiltinNodes(benchmark::State& state) {
  for (auto _ : state) {
    velmor::NodeRegistry registry = velmor::registry_new();
    if (!velmor::nodes::register_builtin_nodes(registry).ok()) {
      state.SkipWithError("the built-in types did not register");
      break;
    }
  }
}
BENCHMARK(BM_RegisterBuiltinNodes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Registration and then every manifest, as walking them all asks for.
void BM_RegisterAndLoadAll(benchmark::State& state) {
  for (auto _ : state) {
    velmor::NodeRegistry registry = velmor::registry_new();
    if (!velmor::nodes::register_builtin_nodes(registry).ok()) {
      state.SkipWithError("the built-in types did not register");
      break;
    }
    benchmark::DoNotOptimize(registry.manifests.begin());
  }
}
BENCHMARK(BM_RegisterAndLoadAll)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
