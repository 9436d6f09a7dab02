// The flowchart's layout file and the working copy as the editor meets them: `velmor layout
// --json` started cold as a child process on a 1000-node pipeline whose layout holds 1000
// positions and 500 routes, and the list of changes of an inspection with 200 views and 50 node
// folders, in-process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "cli/edit/layout_sidecar.hpp"
#include "cli/edit/working_copy.hpp"
#include "quiet_program.hpp"

namespace {
namespace fs = std::filesystem;

using velmor::bench::run_program;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A folder of the benchmark's own, removed at the end.
struct Folder {
  velmor::bench::BenchFolder own;
  fs::path root = own.path;
  Folder() {
    fs::create_directories(root / "home");
    ::setenv("VELMOR_HOME", (root / "home").c_str(), 1);
  }
};

constexpr int kNodes = 1000;

// 1000 nodes in a row, every other one deciding with a true branch; a position for each and a
// route for each of the 500 deciding nodes' arrows.
void BM_LayoutJson1000(benchmark::State& state) {
  const Folder folder;
  std::string text = "format_version = 2\n\n[flow]\nstart = \"n0\"\n";
  std::vector<std::string> ids;
  velmor::cli::Layout layout;
  for (int i = 0; i < kNodes; ++i) {
    const std::string id = "n" + std::to_string(i);
    const std::string next = "n" + std::to_string(i + 1);
    ids.push_back(id);
    text += "\n[[node]]\nid = \"" + id + "\"\ntype = \"condition\"\n";
    if (i + 1 < kNodes) {
      text += i % 2 == 0 ? "next = { true = \"" + next + "\" }\n" : "next = \"" + next + "\"\n";
    }
    layout.positions[id] = {i * 40, (i % 7) * 120};
    if (i % 2 == 0) layout.routes[id + ".true"] = {next, {{i * 40, 10}, {i * 40 + 20, 30}}};
  }
  const fs::path pipeline = folder.root / "pipeline.toml";
  write(pipeline, text);
  if (!velmor::cli::layout_write(folder.root / "layout.toml", false, ids, layout).ok()) {
    state.SkipWithError("the layout file could not be written");
    return;
  }
  for (auto _ : state) {
    if (run_program({"layout", pipeline.string(), "--json"}) != 0) {
      state.SkipWithError("layout did not succeed");
      break;
    }
  }
}
BENCHMARK(BM_LayoutJson1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200 views in hmi, a quarter of them drafted and a few deleted; 50 node folders, each with its
// node.toml and two sources, one in five with drafts.
void BM_InspectionChanges(benchmark::State& state) {
  const Folder folder;
  const fs::path& root = folder.root;
  write(root / "pipeline.toml", "format_version = 2\n");
  write(root / "layout.toml", "[position]\n");
  write(root / ".layout.draft.toml", "[position]\na = [1, 2]\n");
  for (int i = 0; i < 200; ++i) {
    const fs::path view = root / "hmi" / ("v" + std::to_string(i) + ".view.toml");
    write(view, "title = \"view " + std::to_string(i) + "\"\n");
    if (i % 4 == 0) write(velmor::cli::draft_path_of(view), "title = \"changed\"\n");
    if (i % 50 == 1) write(velmor::cli::deletion_marker_of(view), "");
  }
  for (int i = 0; i < 50; ++i) {
    const fs::path node = root / "nodes" / ("node" + std::to_string(i));
    write(node / "node.toml", "id = \"acme/n" + std::to_string(i) + "\"\n");
    write(node / "src" / "lib.rs", "// lib\n");
    write(node / "src" / "manifest.rs", "// manifest\n");
    if (i % 5 == 0) {
      write(velmor::cli::draft_path_of(node / "node.toml"), "id = \"acme/changed\"\n");
      write(velmor::cli::draft_path_of(node / "src" / "lib.rs"), "// changed\n");
    }
  }
  std::size_t count = 0;
  for (auto _ : state) {
    count = velmor::cli::inspection_changes(root / "pipeline.toml", root).size();
    benchmark::DoNotOptimize(count);
  }
  state.counters["changes"] = static_cast<double>(count);
}
BENCHMARK(BM_InspectionChanges)->Unit(benchmark::kMillisecond);

}  // namespace
