// Thumbnails and example descriptions: a thumbnail of a 5 MP JPEG and PNG beside OpenCV's read,
// area resize and encode of the same file; a cache hit beside a miss; 64 examples described with
// an empty thumbnail cache on 1 to 8 workers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "cli/examples/example_description.hpp"
#include "cli/shell/write_back.hpp"
#include "imaging/thumbnail_cache.hpp"
#include "nodes/builtin_registry.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmor;

cv::Mat part_picture(int width, int height) {
  cv::Mat picture(height, width, CV_8UC3);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(60));
  cv::GaussianBlur(picture, picture, cv::Size(0, 0), 3);
  cv::circle(picture, {width / 2, height / 2}, height / 3, cv::Scalar(200, 180, 160), -1);
  cv::rectangle(picture, {width / 8, height / 8}, {width / 3, height / 4}, cv::Scalar(30, 90, 220),
                -1);
  return picture;
}

struct Pictures {
  velmor::bench::BenchFolder own;
  fs::path folder = own.path;
  fs::path jpeg;
  fs::path png;
  Pictures() {
    fs::create_directories(folder);
    jpeg = folder / "part.jpg";
    png = folder / "part.png";
    const cv::Mat picture = part_picture(2592, 1944);
    cv::imwrite(jpeg.string(), picture, {cv::IMWRITE_JPEG_QUALITY, 92});
    cv::imwrite(png.string(), picture);
  }
};

const Pictures& pictures() {
  static const Pictures p;
  return p;
}

const fs::path& picture_of(const benchmark::State& state) {
  return state.range(0) == 0 ? pictures().jpeg : pictures().png;
}

void BM_ThumbnailMade(benchmark::State& state) {
  const fs::path& picture = picture_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(imaging::make_thumbnail(picture));
  state.SetLabel(state.range(0) == 0 ? "jpeg" : "png");
}
BENCHMARK(BM_ThumbnailMade)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvThumbnail(benchmark::State& state) {
  const fs::path& picture = picture_of(state);
  for (auto _ : state) {
    const cv::Mat read = cv::imread(picture.string());
    cv::Mat small;
    cv::resize(read, small, cv::Size(480, 360), 0, 0, cv::INTER_AREA);
    std::vector<std::uint8_t> bytes;
    cv::imencode(".jpg", small, bytes, {cv::IMWRITE_JPEG_QUALITY, 82});
    benchmark::DoNotOptimize(bytes);
  }
  state.SetLabel(state.range(0) == 0 ? "jpeg" : "png");
}
BENCHMARK(BM_OpenCvThumbnail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThumbnailCacheHit(benchmark::State& state) {
  const fs::path home = pictures().folder / "home-hit";
  ::setenv("VELMOR_HOME", home.c_str(), 1);
  (void)imaging::cached_thumbnail(pictures().png, home);
  for (auto _ : state) benchmark::DoNotOptimize(imaging::cached_thumbnail(pictures().png, home));
}
BENCHMARK(BM_ThumbnailCacheHit)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 64 examples, each with a README, a few files and its own picture.
struct Examples {
  fs::path root;
  std::vector<cli::FoundPipeline> found;
  NodeRegistry registry = registry_new();
  Examples() {
    (void)nodes::register_builtin_nodes(registry);
    root = pictures().folder / "examples";
    const cv::Mat picture = part_picture(1280, 960);
    for (int i = 0; i < 64; ++i) {
      const fs::path ex = root / ("ex" + std::to_string(i));
      fs::create_directories(ex / "pictures");
      cv::imwrite((ex / "pictures/part.jpg").string(), picture);
      std::ofstream(ex / "README.md") << "# Example " << i << "\n\nLooks at [a part](x).\n";
      std::ofstream(ex / "pipeline.toml")
          << "format_version = 1\n[[node]]\nid = \"cam\"\ntype = \"camera_source\"\n"
             "params.source = \"file\"\nparams.directory = \"pictures\"\n";
    }
    cli::find_pipelines(root, root, 0, found);
  }
};

void BM_DescribeExamplesCold(benchmark::State& state) {
  static const Examples examples;
  const auto threads = static_cast<std::size_t>(state.range(0));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path home = pictures().folder / ("home-describe-" + std::to_string(round++));
    ::setenv("VELMOR_HOME", home.c_str(), 1);
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        cli::describe_examples(examples.registry.manifests, "", examples.found, true, threads));
  }
}
BENCHMARK(BM_DescribeExamplesCold)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
