// The circle fit, its residual and the near-circle filter over 10,000 edge points (one fitting
// round of a measuring node), and the module sampling of the largest square Data Matrix symbol.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/circle_fit.hpp"
#include "nodes/code/module_sampler.hpp"

namespace {

using namespace velmor;

std::vector<Point> rim_points(std::size_t count) {
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, 0.7);
  std::vector<Point> points;
  points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double a = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(count);
    const double r = 300.0 + noise(random);
    points.push_back({1224.0 + r * std::cos(a), 1024.0 - r * std::sin(a)});
  }
  return points;
}

void BM_FitResidualAndFilter10k(benchmark::State& state) {
  const std::vector<Point> points = rim_points(10000);
  for (auto _ : state) {
    const std::optional<Circle> circle = fit_circle_algebraic(points);
    const double rms = circle_rms_residual(points, circle->centre, circle->radius);
    std::vector<Point> kept = keep_near_circle(points, circle->centre, circle->radius, 3.0);
    benchmark::DoNotOptimize(rms);
    benchmark::DoNotOptimize(kept.data());
  }
}
BENCHMARK(BM_FitResidualAndFilter10k)->Unit(benchmark::kMicrosecond);

// The three alone, to see which one a change moves.
void BM_FitCircle10k(benchmark::State& state) {
  const std::vector<Point> points = rim_points(10000);
  for (auto _ : state) benchmark::DoNotOptimize(fit_circle_algebraic(points));
}
BENCHMARK(BM_FitCircle10k)->Unit(benchmark::kMicrosecond);

void BM_Residual10k(benchmark::State& state) {
  const std::vector<Point> points = rim_points(10000);
  for (auto _ : state) benchmark::DoNotOptimize(circle_rms_residual(points, {1224, 1024}, 300));
}
BENCHMARK(BM_Residual10k)->Unit(benchmark::kMicrosecond);

void BM_KeepNearCircle10k(benchmark::State& state) {
  const std::vector<Point> points = rim_points(10000);
  for (auto _ : state) {
    std::vector<Point> kept = keep_near_circle(points, {1224, 1024}, 300, 3.0);
    benchmark::DoNotOptimize(kept.data());
  }
}
BENCHMARK(BM_KeepNearCircle10k)->Unit(benchmark::kMicrosecond);

// A 144 x 144 symbol at a module pitch of `state.range(0)` pixels, turned by 17 degrees, in the
// middle of a picture of noise just large enough to hold it.
void BM_SampleSymbol144(benchmark::State& state) {
  const double pitch = static_cast<double>(state.range(0));
  const auto side = static_cast<std::uint32_t>(std::ceil(144 * pitch * 1.42)) + 2;
  std::vector<std::uint8_t> bytes(std::size_t{side} * side);
  std::mt19937 random(9);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  const Result<Frame> picture = Frame::create(side, side, FrameFormat::Mono8, std::move(bytes));
  const nodes::code_reader::ModuleGrid grid{side / 2.0, side / 2.0, pitch, 144, 17.0};
  for (auto _ : state) {
    nodes::code_reader::ModuleSampler sampler(grid, picture.value(),
                                              nodes::code_reader::CodeForeground::black, 128.0);
    std::vector<std::uint8_t> modules = nodes::code_reader::module_matrix(sampler);
    benchmark::DoNotOptimize(modules.data());
  }
}
BENCHMARK(BM_SampleSymbol144)->Arg(2)->Arg(6)->Unit(benchmark::kMicrosecond);

}  // namespace
