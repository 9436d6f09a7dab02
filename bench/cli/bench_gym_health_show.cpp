// `gym health` of a project of 5,000 captures with a warm captures index, beside the listing of
// the same captures alone; and `gym show --json` of a capture on a 2448 x 2048 PNG, beside OpenCV
// decoding that file, resizing it to 1024 wide and encoding the result as PNG. Both commands run
// in this process with their standard output sent to /dev/null while they are timed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "bench_folder.hpp"
#include "cli/gym/gym_forms.hpp"
#include "gym/capture_listing.hpp"
#include "gym/gym_project.hpp"
#include "gym_captures_project.hpp"
#include "imaging/picture_codec.hpp"

namespace {
using namespace velmor;
namespace fs = std::filesystem;

// Standard output sent to /dev/null while it lives.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(1)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

// The project of the captures listing's own benchmark, with 5,000 captures and its index written.
struct ListedProject {
  bench::BenchFolder folder;
  fs::path root = folder.path / "gym/parts";
  gym::GymProject project = bench::make_captures_project(root, 5000);
  ListedProject() { gym::list_captures(project); }
};

ListedProject& listed() {
  static ListedProject project;
  return project;
}

void BM_WarmListing5000(benchmark::State& state) {
  ListedProject& p = listed();
  for (auto _ : state) benchmark::DoNotOptimize(gym::list_captures(p.project));
}

void BM_GymHealthWarm5000(benchmark::State& state) {
  ListedProject& p = listed();
  const std::string gym = p.root.string();
  const QuietStdout quiet;
  for (auto _ : state) {
    if (!cli::gym_health(gym, false).ok()) state.SkipWithError("gym health failed");
  }
}

// A camera picture 2448 x 2048: smooth shading with a little sensor noise, as PNG. The project's
// region is 2048 x 1536 at (200, 256) with shrink 8, so the view is the whole picture reduced to
// 1024 wide and the crop 256 x 192.
struct ShownCapture {
  bench::BenchFolder folder;
  fs::path root = folder.path / "gym/parts";
  fs::path picture = root / "captures/000001.png";
  ShownCapture() {
    fs::create_directories(root / "captures");
    const std::string toml =
        "task = \"classify\"\nshrink = 8\n[region]\nkind = \"rect\"\ncenter = { x = 1224, y = "
        "1024 }\nsize = { width = 2048, height = 1536 }\n[[class]]\nname = \"good\"\n[[class]]\n"
        "name = \"bad\"\n";
    if (!write_file(root / "gym.toml", toml).ok()) std::abort();
    const std::uint32_t w = 2448;
    const std::uint32_t h = 2048;
    std::vector<std::uint8_t> rgb(std::size_t{w} * h * 3);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        noise = noise * 1664525u + 1013904223u;
        const int n = static_cast<int>(noise >> 29) - 4;
        std::uint8_t* p = &rgb[(std::size_t{y} * w + x) * 3];
        p[0] = static_cast<std::uint8_t>(std::clamp(int(x * 200 / w) + 30 + n, 0, 255));
        p[1] = static_cast<std::uint8_t>(std::clamp(int(y * 180 / h) + 40 + n, 0, 255));
        p[2] = static_cast<std::uint8_t>(std::clamp(int((x + y) * 100 / (w + h)) + 80 + n, 0, 255));
      }
    }
    const std::vector<std::uint8_t> png = *imaging::encode_png(rgb, w, h, 3);
    if (!write_file(picture, std::string(png.begin(), png.end())).ok()) std::abort();
    if (!write_file(root / "captures/000001.toml",
                    "capture_version = 1\nframe = \"000001.png\"\n[label]\nclass = \"good\"\n")
             .ok()) {
      std::abort();
    }
  }
};

ShownCapture& shown() {
  static ShownCapture capture;
  return capture;
}

void BM_GymShowJson2448x2048(benchmark::State& state) {
  ShownCapture& c = shown();
  const std::string gym = c.root.string();
  const QuietStdout quiet;
  for (auto _ : state) {
    if (!cli::gym_show(gym, "1", {}, true).ok()) state.SkipWithError("gym show failed");
  }
}

void BM_OpenCvDecodeResizeEncode2448x2048(benchmark::State& state) {
  ShownCapture& c = shown();
  for (auto _ : state) {
    const cv::Mat picture = cv::imread(c.picture.string(), cv::IMREAD_COLOR);
    cv::Mat view;
    cv::resize(picture, view, cv::Size(1024, picture.rows * 1024 / picture.cols));
    std::vector<std::uint8_t> png;
    cv::imencode(".png", view, png);
    benchmark::DoNotOptimize(png.data());
  }
}

BENCHMARK(BM_WarmListing5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GymHealthWarm5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GymShowJson2448x2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCvDecodeResizeEncode2448x2048)->Unit(benchmark::kMillisecond);

}  // namespace
