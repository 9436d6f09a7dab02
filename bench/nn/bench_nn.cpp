// The interpreter on a small convolution stack and on a batched matrix product, at one worker
// and at four.
#include <benchmark/benchmark.h>

#include "nn/network.hpp"
#include "nn/onnx_model.hpp"
#include "nn/onnx_writer.hpp"
#include "nn/plan.hpp"

namespace {

using namespace velmor;
using test::onnx::f32;
using Ints = std::vector<std::int64_t>;

std::shared_ptr<const nn::Plan> plan_of(const test::onnx::ModelWriter& m) {
  auto model = nn::parse_model(m.bytes());
  auto network = nn::build_network(*model);
  auto analysed = nn::analyse_network(std::move(network).value());
  return nn::make_plan(*analysed).value();
}

// Three 3x3 convolutions with ReLU on a 3-band 224x224 picture, as a classifier's stem does.
std::shared_ptr<const nn::Plan> conv_stack() {
  test::onnx::ModelWriter m;
  m.input("x", test::onnx::kFloat, {1, 3, 224, 224});
  std::string last = "x";
  std::int64_t channels = 3;
  for (int i = 0; i < 3; ++i) {
    std::string w = "w" + std::to_string(i), c = "c" + std::to_string(i),
                r = "r" + std::to_string(i);
    m.initializer(f32(w, {16, channels, 3, 3},
                      test::onnx::seeded(static_cast<std::size_t>(16 * channels * 9),
                                         static_cast<std::uint32_t>(i))));
    m.node("Conv", {last, w}, {c})
        .attr("pads", Ints{1, 1, 1, 1})
        .attr("strides", Ints{i == 0 ? 2 : 1, i == 0 ? 2 : 1});
    m.node("Relu", {c}, {r});
    last = r;
    channels = 16;
  }
  m.node("Identity", {last}, {"y"});
  m.output_unshaped("y", test::onnx::kFloat);
  return plan_of(m);
}

void BM_ConvStack(benchmark::State& state) {
  auto plan = conv_stack();
  nn::Workers workers(static_cast<unsigned>(state.range(0)));
  nn::Tensor x = nn::Tensor::f32({1, 3, 224, 224}, test::onnx::seeded(3 * 224 * 224, 9));
  for (auto _ : state) {
    auto out = plan->run(x, &workers);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_ConvStack)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_MatMul(benchmark::State& state) {
  test::onnx::ModelWriter m;
  m.input("x", test::onnx::kFloat, {6, 256, 384});
  m.initializer(f32("w", {384, 384}, test::onnx::seeded(384 * 384, 3)));
  m.node("MatMul", {"x", "w"}, {"y"});
  m.output_unshaped("y", test::onnx::kFloat);
  auto plan = plan_of(m);
  nn::Workers workers(static_cast<unsigned>(state.range(0)));
  nn::Tensor x = nn::Tensor::f32({6, 256, 384}, test::onnx::seeded(6 * 256 * 384, 4));
  for (auto _ : state) {
    auto out = plan->run(x, &workers);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MatMul)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
