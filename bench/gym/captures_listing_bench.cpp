// Listing a project's captures through the captures index. A warm listing (an unchanged project
// with its captures.json) against one readdir + stat walk of the same folder; a cold listing
// (no captures.json) against opening and reading every sidecar once; 5,000 and 20,000 captures.
// Each capture is a classify sidecar of about 60 bytes and a 64x48 PNG, changed an hour ago.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "bench_folder.hpp"
#include "gym/capture_listing.hpp"
#include "gym/capture_read.hpp"
#include "gym/gym_project.hpp"
#include "gym_captures_project.hpp"
#include "imaging/picture_codec.hpp"

namespace {
using namespace velmor;
using namespace velmor::gym;
namespace fs = std::filesystem;

struct Project {
  bench::BenchFolder folder;
  GymProject project;
  fs::path captures;
  fs::path json;
};

// One project per size, made once.
Project& project_of(int count) {
  static std::map<int, std::unique_ptr<Project>> made;
  std::unique_ptr<Project>& slot = made[count];
  if (slot) return *slot;
  slot = std::make_unique<Project>();
  Project& p = *slot;
  const fs::path root = p.folder.path / "gym/parts";
  p.captures = root / "captures";
  p.json = root / ".velmor/captures.json";
  p.project = bench::make_captures_project(root, count);
  return p;
}

void BM_WarmListing(benchmark::State& state) {
  Project& p = project_of(static_cast<int>(state.range(0)));
  list_captures(p.project);  // writes captures.json
  for (auto _ : state) benchmark::DoNotOptimize(list_captures(p.project));
}

// The index alone: the folder listed, captures.json loaded, every sidecar and picture size
// served from it.
void BM_WarmIndexLookups(benchmark::State& state) {
  Project& p = project_of(static_cast<int>(state.range(0)));
  list_captures(p.project);
  for (auto _ : state) {
    std::optional<OpenedIndex> opened = list_capture_ids(p.captures, p.project.folder);
    for (const std::string& id : opened->stems) {
      benchmark::DoNotOptimize(opened->index.sidecar_text_of(id + ".toml"));
      benchmark::DoNotOptimize(opened->index.picture_size(p.captures / (id + ".png")));
    }
    opened->index.save_at_end();
  }
}

// Opening the index alone: the folder listed and captures.json loaded.
void BM_WarmIndexOpen(benchmark::State& state) {
  Project& p = project_of(static_cast<int>(state.range(0)));
  list_captures(p.project);
  for (auto _ : state) benchmark::DoNotOptimize(list_capture_ids(p.captures, p.project.folder));
}

// Reading and parsing captures.json alone.
void BM_CapturesJsonRead(benchmark::State& state) {
  Project& p = project_of(static_cast<int>(state.range(0)));
  list_captures(p.project);
  for (auto _ : state) {
    Result<std::string> text = read_file(p.json);
    benchmark::DoNotOptimize(read_captures_json_text(*text));
  }
}

void BM_ReaddirStatWalk(benchmark::State& state) {
  Project& p = project_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    DIR* dir = ::opendir(p.captures.c_str());
    std::uint64_t total = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0) {
        total += static_cast<std::uint64_t>(st.st_size);
      }
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(total);
  }
}

void BM_ColdListing(benchmark::State& state) {
  Project& p = project_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(p.json);
    state.ResumeTiming();
    benchmark::DoNotOptimize(list_captures(p.project));
  }
}

void BM_ReadEverySidecar(benchmark::State& state) {
  Project& p = project_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    DIR* dir = ::opendir(p.captures.c_str());
    std::size_t total = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (!name.ends_with(".toml")) continue;
      Result<std::string> text = read_file(p.captures / entry->d_name);
      total += text.ok() ? text->size() : 0;
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK(BM_WarmListing)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmIndexLookups)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmIndexOpen)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapturesJsonRead)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaddirStatWalk)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdListing)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadEverySidecar)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
