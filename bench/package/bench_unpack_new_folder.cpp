// Laying a package out as a new folder, as `node import` and `gym unpack` do: a node's source of
// many small files and one large one. The whole set is flushed to disk once, before the folder is
// renamed into place, so the time per file stays near that of writing it; `peak_rss_MB` stays near
// the copy buffer whatever the large file's size (VELMOR_BENCH_UNPACK_MB, default 64).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "bench_folder.hpp"
#include "package/package.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kSmallFiles = 200;

struct NodePackage {
  velmor::bench::BenchFolder scratch;
  fs::path file = scratch.path / "node.velmor";
  velmor::PackageIndex index;

  NodePackage() {
    const char* wanted = std::getenv("VELMOR_BENCH_UNPACK_MB");
    const std::size_t megabytes = wanted ? std::strtoull(wanted, nullptr, 10) : 64;
    const fs::path source = scratch.path / "source";
    std::vector<velmor::PackageSource> files;
    for (int i = 0; i < kSmallFiles; ++i) {
      const std::string name = "src/file" + std::to_string(i) + ".rs";
      fs::create_directories((source / name).parent_path());
      (void)velmor::write_file(source / name, std::string(2000, static_cast<char>('a' + i % 26)));
      files.push_back({name, source / name});
    }
    // Written a megabyte at a time, so that the process never holds the large file whole.
    const std::string megabyte(1 << 20, 'm');
    std::FILE* model = std::fopen((source / "model.bin").c_str(), "wb");
    for (std::size_t i = 0; i < megabytes && model != nullptr; ++i) {
      std::fwrite(megabyte.data(), 1, megabyte.size(), model);
    }
    if (model != nullptr) std::fclose(model);
    files.push_back({"model.bin", source / "model.bin"});
    (void)velmor::write_package_sources(std::move(files), file);
    index = *velmor::read_package_index(file);
  }
};

void BM_UnpackAsNewFolder(benchmark::State& state) {
  static NodePackage package;
  int run = 0;
  for (auto _ : state) {
    const fs::path destination = package.scratch.path / "nodes" / ("n" + std::to_string(run++));
    const velmor::Status laid =
        velmor::unpack_as_new_folder(package.index, package.file, destination, destination);
    if (!laid.ok()) state.SkipWithError(laid.error().text().c_str());
    state.PauseTiming();
    fs::remove_all(destination);
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(package.index.files.size());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_UnpackAsNewFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
