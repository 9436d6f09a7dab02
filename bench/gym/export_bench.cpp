// The export for the trainer of classify captures of 1280x1024 colour PNGs at a 256x256 region,
// beside OpenCV's imread, crop and imwrite of the same files in the same run: the export does that
// work and also lists the captures and writes the index. 100 captures (about 100 MB) by default,
// so a run of every benchmark stays short; `--captures=2000` measures the 2 GB project.
//
//   bench_gym_export [--captures=N] [Google Benchmark's options]
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "bench_folder.hpp"
#include "gym/captures.hpp"
#include "gym/gym_export.hpp"
#include "gym/gym_project.hpp"

namespace {
using namespace velmor;
namespace fs = std::filesystem;

int capture_count = 100;
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kRegionX = 512;
constexpr int kRegionY = 384;
constexpr int kRegionSide = 256;
// Distinct pictures the captures are copies of: each file is still read and decoded on its own.
constexpr int kDistinct = 8;

// A part on a lit background with some sensor noise, as a line camera sees it.
cv::Mat part_picture(int seed) {
  cv::Mat picture(kHeight, kWidth, CV_8UC3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      picture.at<cv::Vec3b>(y, x) =
          cv::Vec3b(static_cast<std::uint8_t>(60 + x / 16), static_cast<std::uint8_t>(70 + y / 16),
                    static_cast<std::uint8_t>(90 + (x + y) / 32));
    }
  }
  cv::circle(picture, {kWidth / 2 + seed * 7, kHeight / 2}, kHeight / 4, cv::Scalar(200, 180, 160),
             -1);
  cv::rectangle(picture, {kWidth / 2 - 60, kHeight / 2 - 20 + seed},
                {kWidth / 2 + 60, kHeight / 2 + 20}, cv::Scalar(40, 40, 50), -1);
  cv::Mat noise(kHeight, kWidth, CV_8UC3);
  cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(6));
  picture += noise;
  return picture;
}

struct Project {
  bench::BenchFolder folder;
  fs::path root = folder.path / "gym/parts";
  fs::path opencv_out = folder.path / "opencv";
  gym::GymProject project;
  std::vector<fs::path> pictures;

  Project() {
    const fs::path captures = root / "captures";
    fs::create_directories(captures);
    const std::string toml = "task = \"classify\"\n[region]\nkind = \"rect\"\ncenter = { x = " +
                             std::to_string(kRegionX + kRegionSide / 2) +
                             ", y = " + std::to_string(kRegionY + kRegionSide / 2) +
                             " }\nsize = { width = " + std::to_string(kRegionSide) +
                             ", height = " + std::to_string(kRegionSide) +
                             " }\n[[class]]\nname = \"good\"\n[[class]]\nname = \"bad\"\n";
    if (!write_file(root / "gym.toml", toml).ok()) std::abort();
    std::vector<std::string> encoded;
    for (int k = 0; k < kDistinct; ++k) {
      std::vector<std::uint8_t> bytes;
      cv::imencode(".png", part_picture(k), bytes);
      encoded.emplace_back(bytes.begin(), bytes.end());
    }
    for (int i = 1; i <= capture_count; ++i) {
      const std::string id = gym::capture_id(static_cast<std::uint64_t>(i));
      const fs::path picture = captures / (id + ".png");
      if (!write_file(picture, encoded[static_cast<std::size_t>(i % kDistinct)]).ok()) {
        std::abort();
      }
      const std::string sidecar = "capture_version = 1\nframe = \"" + id +
                                  ".png\"\n[label]\nclass = \"" + (i % 3 == 0 ? "bad" : "good") +
                                  "\"\n";
      if (!write_file(captures / (id + ".toml"), sidecar).ok()) std::abort();
      pictures.push_back(picture);
    }
    Result<gym::GymProject> loaded = gym::GymProject::load(root.string());
    if (!loaded.ok()) std::abort();
    project = *loaded;
  }
};

Project& project() {
  static Project made;
  return made;
}

void BM_GymExport(benchmark::State& state) {
  Project& p = project();
  for (auto _ : state) {
    Result<gym::ExportSummary> summary = gym::gym_export(p.project);
    if (!summary.ok() || summary->items.size() != static_cast<std::size_t>(capture_count)) {
      state.SkipWithError(summary.ok() ? "not every capture exported"
                                       : summary.error().text().c_str());
      return;
    }
  }
  state.counters["captures"] = static_cast<double>(capture_count);
}
BENCHMARK(BM_GymExport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenCvReadCropWrite(benchmark::State& state) {
  Project& p = project();
  fs::create_directories(p.opencv_out);
  const cv::Rect region(kRegionX, kRegionY, kRegionSide, kRegionSide);
  for (auto _ : state) {
    for (const fs::path& picture : p.pictures) {
      const cv::Mat read = cv::imread(picture.string(), cv::IMREAD_COLOR);
      if (read.empty()) {
        state.SkipWithError("OpenCV could not read a capture");
        return;
      }
      cv::imwrite((p.opencv_out / picture.filename()).string(), read(region));
    }
  }
  state.counters["captures"] = static_cast<double>(capture_count);
}
BENCHMARK(BM_OpenCvReadCropWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Takes `--captures=N` out of the arguments before Google Benchmark reads the rest.
int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    constexpr const char* kOption = "--captures=";
    if (std::strncmp(argv[i], kOption, std::strlen(kOption)) == 0) {
      capture_count = std::atoi(argv[i] + std::strlen(kOption));
      if (capture_count < 1) {
        std::fprintf(stderr, "--captures takes a whole number of captures, 1 or more\n");
        return 64;
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
