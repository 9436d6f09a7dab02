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

void BM_SampleSymbol144(benchmark::State& state) {
  constexpr std::uint32_t kSide = 1200;
  std::vector<std::uint8_t> bytes(std::size_t{kSide} * kSide);
  std::mt19937 random(9);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  const Result<Frame> picture = Frame::create(kSide, kSide, FrameFormat::Mono8, std::move(bytes));
  const nodes::code_reader::ModuleGrid grid{600.0, 600.0, 6.0, 144, 17.0};
  for (auto _ : state) {
    nodes::code_reader::ModuleSampler sampler(grid, picture.value(),
                                              nodes::code_reader::CodeForeground::black, 128.0);
    std::vector<bool> modules = nodes::code_reader::module_matrix(sampler);
    benchmark::DoNotOptimize(modules);
  }
}
BENCHMARK(BM_SampleSymbol144)->Unit(benchmark::kMicrosecond);

}  // namespace
