// GET /api/thumb of a 5-megapixel JPEG on a loopback connection: from the thumbnail cache beside
// the same server answering an asset of the thumbnail's size, and made afresh beside OpenCV's
// decode, area resize and JPEG encode of the same picture.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_folder.hpp"
#include "imaging/thumbnail_cache.hpp"
#include "loopback_server.hpp"

namespace velmor::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

cv::Mat part_picture(int width, int height) {
  cv::Mat picture(height, width, CV_8UC3);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(60));
  cv::GaussianBlur(picture, picture, cv::Size(0, 0), 3);
  cv::circle(picture, {width / 2, height / 2}, height / 3, cv::Scalar(200, 180, 160), -1);
  return picture;
}

// The served folder with the picture, the per-user folder of the cache, and a server of both
// whose asset table holds one file as large as the picture's thumbnail.
struct Served {
  BenchFolder own;
  fs::path picture = own.path / "part.jpg";
  fs::path home = own.path / "home";
  std::string thumbnail_bytes;
  std::vector<server::Asset> assets;
  net::SocketAddress address;

  Served() {
    cv::imwrite(picture.string(), part_picture(2592, 1944), {cv::IMWRITE_JPEG_QUALITY, 92});
    ::setenv("VELMOR_HOME", home.c_str(), 1);
    const std::vector<std::uint8_t> thumbnail = imaging::make_thumbnail(picture).value();
    thumbnail_bytes.assign(thumbnail.begin(), thumbnail.end());
    assets.push_back({"assets/thumb-1a2b3c.jpg", "image/jpeg", thumbnail_bytes});

    auto services = std::make_shared<server::ServeServices>();
    services->assets = assets;
    address = serve_on_loopback(own.path, services);
  }
};

Served& served() {
  static Served s;
  return s;
}

std::string get(const std::string& target) {
  return http_get(served().address, target);
}

void expect_ok(benchmark::State& state, const std::string& answer) {
  if (answer.compare(0, 15, "HTTP/1.1 200 OK") != 0) state.SkipWithError("not answered");
}

void BM_AssetOfThumbnailSize(benchmark::State& state) {
  (void)served();
  for (auto _ : state) expect_ok(state, get("/assets/thumb-1a2b3c.jpg"));
}
BENCHMARK(BM_AssetOfThumbnailSize)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ThumbRouteCached(benchmark::State& state) {
  (void)get("/api/thumb?path=part.jpg");
  for (auto _ : state) expect_ok(state, get("/api/thumb?path=part.jpg&v=1"));
}
BENCHMARK(BM_ThumbRouteCached)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ThumbRouteUncached(benchmark::State& state) {
  const fs::path cache = served().home / "cache" / "thumbs";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ignored;
    fs::remove_all(cache, ignored);
    state.ResumeTiming();
    expect_ok(state, get("/api/thumb?path=part.jpg"));
  }
}
BENCHMARK(BM_ThumbRouteUncached)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvDecodeResizeEncode(benchmark::State& state) {
  const std::string path = served().picture.string();
  for (auto _ : state) {
    const cv::Mat picture = cv::imread(path, cv::IMREAD_COLOR);
    cv::Mat small;
    cv::resize(picture, small, cv::Size(480, 360), 0, 0, cv::INTER_AREA);
    std::vector<std::uint8_t> jpeg;
    cv::imencode(".jpg", small, jpeg, {cv::IMWRITE_JPEG_QUALITY, 82});
    benchmark::DoNotOptimize(jpeg.data());
  }
}
BENCHMARK(BM_OpenCvDecodeResizeEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmor::bench
