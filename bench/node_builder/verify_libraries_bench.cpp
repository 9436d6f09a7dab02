// The check of a node's library folders before a build over a vendor folder of 300 crates and
// 20,000 files, beside the bare hashing of the same files: the check may cost little more than
// reading and hashing what it checks. Cargo's own run is not part of it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/worker_pool.hpp"
#include "bench_folder.hpp"
#include "node_builder/verify_libraries.hpp"

namespace {
namespace fs = std::filesystem;

using velmor::bench::BenchFolder;

constexpr int kCrates = 300;
constexpr int kFiles = 20000;
constexpr std::size_t kFileBytes = 4 * 1024;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

struct Vendor {
  BenchFolder folder;
  std::vector<fs::path> files;
  fs::path path() const { return folder.path / "vendor"; }
};

// A vendor folder as `cargo vendor` leaves it: each crate with its `.cargo-checksum.json`.
const Vendor& vendor() {
  static Vendor made;
  static const bool ready = [] {
    std::string contents;
    while (contents.size() < kFileBytes) contents += "    let value = compute(value) * 3;\n";
    contents.resize(kFileBytes);
    for (int crate = 0; crate < kCrates; ++crate) {
      const fs::path folder = made.path() / ("crate" + std::to_string(crate) + "-1.0.0");
      nlohmann::json checksums = nlohmann::json::object();
      const int first = crate * kFiles / kCrates;
      const int last = (crate + 1) * kFiles / kCrates;
      for (int i = first; i < last; ++i) {
        const std::string relative =
            "src/m" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".rs";
        const std::string text = contents + std::to_string(i);
        write(folder / relative, text);
        made.files.push_back(folder / relative);
        checksums[relative] = velmor::sha256_digest(text)->substr(velmor::kDigestPrefix.size());
      }
      write(folder / ".cargo-checksum.json",
            nlohmann::json{{"files", checksums}, {"package", nullptr}}.dump());
    }
    return true;
  }();
  (void)ready;
  return made;
}

void BM_HashVendorFiles(benchmark::State& state) {
  const Vendor& v = vendor();
  for (auto _ : state) {
    for (const fs::path& file : v.files) benchmark::DoNotOptimize(velmor::file_sha256(file));
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_LibraryFolderProblems(benchmark::State& state) {
  const Vendor& v = vendor();
  for (auto _ : state) {
    const std::vector<std::string> problems =
        velmor::node_builder::library_folder_problems(v.path());
    if (!problems.empty()) state.SkipWithError(problems.front().c_str());
    benchmark::DoNotOptimize(problems);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}

// The same check on the calling thread alone, for comparing the work itself.
void BM_LibraryFolderProblemsOneThread(benchmark::State& state) {
  const velmor::WorkerCountOverride one(1);
  BM_LibraryFolderProblems(state);
}

BENCHMARK(BM_HashVendorFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryFolderProblems)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryFolderProblemsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
