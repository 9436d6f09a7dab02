// Packing and locking an inspection that holds large model files.
//
// The inspection is generated in a temporary folder: VELMOR_BENCH_PACKAGE_MB megabytes of model
// files (default 200) in files of 50 MB. Set VELMOR_BENCH_PACKAGE_MB=1000 to measure a 1 GB
// inspection. Throughput is reported as bytes per second; `peak_rss_MB` is the process's peak
// resident memory, which stays near the size of the read buffers whatever the files' size.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "bench_folder.hpp"
#include "package/package.hpp"
#include "pipeline/lockfile.hpp"

namespace {

namespace fs = std::filesystem;

// The order of the members matters: folder is initialised from scratch.path, so scratch has to be
// declared before it.
struct Inspection {
  velmor::bench::BenchFolder scratch;
  fs::path folder = scratch.path / "inspection";
  std::uint64_t bytes = 0;
  std::vector<velmor::ArtefactReference> references;

  Inspection() {
    const char* wanted = std::getenv("VELMOR_BENCH_PACKAGE_MB");
    // An unset variable means 200. Text that does not start with a number gives 0, and then no
    // model file is made.
    const std::uint64_t megabytes = wanted ? std::strtoull(wanted, nullptr, 10) : 200;
    fs::create_directories(folder / "models");
    (void)velmor::write_file(folder / "pipeline.toml", "format_version = 2\n");
    std::fprintf(stderr,
                 "bench_package: %llu MB of model files in %s (set VELMOR_BENCH_PACKAGE_MB to "
                 "scale, e.g. 1000 for 1 GB)\n",
                 static_cast<unsigned long long>(megabytes), folder.c_str());
    // A fixed seed, so the model files hold the same bytes in each run.
    std::mt19937_64 random(42);
    constexpr std::uint64_t kFileMegabytes = 50;
    std::string chunk(1 << 20, '\0');
    // Files of 50 MB until the total is reached, the last one taking the rest: 120 MB gives net0
    // and net1 of 50 MB and net2 of 20 MB.
    for (std::uint64_t made = 0, n = 0; made < megabytes; ++n) {
      const std::uint64_t size = std::min(kFileMegabytes, megabytes - made);
      const std::string name = "models/net" + std::to_string(n) + ".onnx";
      std::FILE* out = std::fopen((folder / name).c_str(), "wb");
      for (std::uint64_t i = 0; i < size; ++i) {
        // The chunk is 2^20 bytes, a multiple of 8, so the last word copied ends exactly at its
        // end.
        for (std::size_t k = 0; k < chunk.size(); k += 8) {
          const std::uint64_t word = random();
          std::memcpy(chunk.data() + k, &word, 8);
        }
        std::fwrite(chunk.data(), 1, chunk.size(), out);
      }
      std::fclose(out);
      made += size;
      // The shift turns megabytes into bytes: 50 << 20 is 52,428,800. The sum is what the
      // benchmarks divide by time.
      bytes += size << 20;
      references.push_back({"cnn" + std::to_string(n), "model", name});
    }
  }
};

// Generated at the first call, which both benchmarks make before their loops, and then shared, so
// the files are written once and not timed.
Inspection& inspection() {
  static Inspection made;
  return made;
}

void report_memory(benchmark::State& state) {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes, so dividing by 1024 yields megabytes. It is the peak of
  // the whole process and never falls, so a later benchmark's figure includes whatever an earlier
  // one reached.
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Pack(benchmark::State& state) {
  Inspection& insp = inspection();
  // Placed beside the inspection folder and not in it, so the package is not among the files being
  // packed.
  const fs::path out = insp.scratch.path / "inspection.velmor";
  for (auto _ : state) {
    auto digest = velmor::package_collect_files(insp.folder, out, false);
    if (!digest.ok()) state.SkipWithError(digest.error().text().c_str());
    benchmark::DoNotOptimize(digest);
  }
  fs::remove(out);
  // Counts the model files only; the few bytes of pipeline.toml are left out.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * insp.bytes));
  report_memory(state);
}
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lock(benchmark::State& state) {
  Inspection& insp = inspection();
  for (auto _ : state) {
    auto lock = velmor::lockfile_pins("format_version = 2\n", velmor::kEngineVersion,
                                      velmor::engine_packages(), insp.references, insp.folder, {});
    if (!lock.ok()) state.SkipWithError(lock.error().text().c_str());
    // Writing the lock file is timed together with computing the pins. Each pass writes to the
    // same path inside the inspection folder.
    auto written = velmor::lockfile_write(lock.value(), insp.folder / velmor::kLockFileName);
    if (!written.ok()) state.SkipWithError(written.error().text().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * insp.bytes));
  report_memory(state);
}
BENCHMARK(BM_Lock)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
