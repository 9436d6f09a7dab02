// Peak memory of GET /api/thumb for a 12000 x 12000 PNG (432 MB as RGB) on a loopback server: one
// request, and eight at once, each made afresh (no cache), beside the picture decoded whole and
// scaled as thumbnails were made before. The counters are the growth of the process's peak
// resident size over the run, in megabytes.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "bench_folder.hpp"
#include "imaging/area_resize.hpp"
#include "imaging/picture_codec.hpp"
#include "loopback_server.hpp"
#include "peak_memory.hpp"

namespace velmor::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint32_t kSide = 12000;

// A 12000 x 12000 RGB picture of smooth ramps, written a row at a time.
void write_big_png(const fs::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(std::size_t{kSide} * 3);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      row[x * 3] = static_cast<std::uint8_t>(x / 47);
      row[x * 3 + 1] = static_cast<std::uint8_t>(y / 47);
      row[x * 3 + 2] = static_cast<std::uint8_t>((x + y) / 94);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

struct Served {
  BenchFolder own;
  fs::path picture = own.path / "big.png";
  net::SocketAddress address;

  Served() {
    write_big_png(picture);
    // A per-user folder where none can be made: every thumbnail is made afresh.
    ::setenv("VELMOR_HOME", "/dev/null/home", 1);
    address = serve_on_loopback(own.path, std::make_shared<server::ServeServices>());
  }
};

Served& served() {
  static Served s;
  return s;
}

int get_thumbnail() {
  const std::string answer = http_get(served().address, "/api/thumb?path=big.png");
  return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

void report_peak(benchmark::State& state, long before_kib) {
  state.counters["peak_growth_MB"] = static_cast<double>(status_kib("VmHWM:") - before_kib) / 1024;
}

void BM_ThumbOf12000SquarePng(benchmark::State& state) {
  (void)served();
  const long before = reset_peak();
  for (auto _ : state) {
    if (get_thumbnail() != 200) state.SkipWithError("not answered");
  }
  report_peak(state, before);
}
BENCHMARK(BM_ThumbOf12000SquarePng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_EightThumbsOf12000SquarePngAtOnce(benchmark::State& state) {
  (void)served();
  const long before = reset_peak();
  int answered = 0, turned_away = 0;
  for (auto _ : state) {
    std::vector<int> statuses(8);
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) clients.emplace_back([&, i] { statuses[i] = get_thumbnail(); });
    for (std::thread& client : clients) client.join();
    for (const int status : statuses) {
      if (status == 200) ++answered;
      if (status == 503) ++turned_away;
    }
  }
  report_peak(state, before);
  state.counters["answered"] = answered;
  state.counters["turned_away"] = turned_away;
}
BENCHMARK(BM_EightThumbsOf12000SquarePngAtOnce)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The yardstick: the picture read and decoded whole, then scaled, as before.
void BM_WholeDecodeThenScale(benchmark::State& state) {
  (void)served();
  const long before = reset_peak();
  for (auto _ : state) {
    const std::string bytes = read_file(served().picture).value();
    imaging::DecodedPicture decoded =
        imaging::decode_png({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})
            .value();
    const PixelVector rgb = imaging::decoded_to_rgb8(std::move(decoded));
    benchmark::DoNotOptimize(imaging::resize_by_area(rgb, kSide, kSide, 3, 360, 360).data());
  }
  report_peak(state, before);
}
BENCHMARK(BM_WholeDecodeThenScale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace velmor::bench
