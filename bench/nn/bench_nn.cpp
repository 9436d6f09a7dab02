// The interpreter on whole networks at 224×224 beside onnxruntime on the same file and input, at
// one thread and at four: each run, and loading (read, analyse, plan) beside onnxruntime's
// session creation. onnxruntime is timed by bench/nn/ort_time.js, started once by this program;
// its medians are reported as the times of the BM_Onnxruntime* entries. Also a small convolution
// stack and a batched matrix product.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "base/worker_pool.hpp"
#include "bench_folder.hpp"
#include "nn/model_zoo.hpp"
#include "nn/network.hpp"
#include "nn/onnx_model.hpp"
#include "nn/onnx_writer.hpp"
#include "nn/plan.hpp"

namespace {

using namespace velmor;
using test::onnx::f32;
using Ints = std::vector<std::int64_t>;

struct Model {
  const char* name;
  std::string (*make)();
  Ints dims;
};

const Model models[] = {
    {"mobilenet_v3_small_3band",
     [] { return test::zoo::mobilenet_v3_small(3, 224, 224); },
     {1, 3, 224, 224}},
    {"mobilenet_v3_small_1band",
     [] { return test::zoo::mobilenet_v3_small(1, 224, 224); },
     {1, 1, 224, 224}},
    {"lraspp_mobilenet_v3_large",
     [] { return test::zoo::lraspp_mobilenet_v3_large(224, 224); },
     {1, 3, 224, 224}},
    {"plain_cnn", [] { return test::zoo::plain_cnn(224, 224); }, {1, 3, 224, 224}},
};
constexpr int thread_counts[] = {1, 4};

std::filesystem::path model_folder() {
  static const std::filesystem::path folder = [] {
    static const velmor::bench::BenchFolder folder;
    const std::filesystem::path f = folder.path;
    for (const Model& m : models) {
      std::ofstream(f / (std::string(m.name) + ".onnx"), std::ios::binary) << m.make();
    }
    return f;
  }();
  return folder;
}

std::filesystem::path model_file(const Model& m) {
  return model_folder() / (std::string(m.name) + ".onnx");
}

// The input onnxruntime gets too: element i is ((i * 7919) mod 1000) / 1000.
nn::Tensor picture(const Ints& dims) {
  std::int64_t n = 1;
  for (std::int64_t d : dims) n *= d;
  std::vector<float> v(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] = static_cast<float>((i * 7919) % 1000) / 1000.0F;
  return nn::Tensor::f32(dims, std::move(v));
}

struct OrtTimes {
  double create_ms = 0.0;
  double run_ms = 0.0;
};

// onnxruntime's medians per (model, threads), measured once for all; empty when node or
// onnxruntime-node is missing.
const std::map<std::pair<std::string, int>, OrtTimes>& ort_times() {
  static const auto times = [] {
    std::map<std::pair<std::string, int>, OrtTimes> out;
    nlohmann::json cases = nlohmann::json::array();
    std::vector<std::pair<std::string, int>> keys;
    for (const Model& m : models) {
      for (int t : thread_counts) {
        cases.push_back({{"model", model_file(m).string()}, {"dims", m.dims}, {"threads", t}});
        keys.emplace_back(m.name, t);
      }
    }
    auto list = model_folder() / "cases.json";
    std::ofstream(list) << cases.dump();
    std::string command = "node '" VELMOR_BENCH_NN_DIR "/ort_time.js' '" VELMOR_NN_ORACLE_DIR
                          "' '" +
                          list.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): the bench's own script
    if (pipe == nullptr) return out;
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    if (pclose(pipe) != 0) return out;
    auto answers = nlohmann::json::parse(text, nullptr, false);
    if (!answers.is_array() || answers.size() != keys.size()) return out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      out[keys[i]] = {answers[i].at("create_ms").get<double>(),
                      answers[i].at("run_ms").get<double>()};
    }
    return out;
  }();
  return times;
}

void BM_Run(benchmark::State& state, const Model* m) {
  auto plan = nn::load_plan(model_file(*m));
  if (!plan.ok()) {
    state.SkipWithError(plan.error().text().c_str());
    return;
  }
  WorkerCountOverride threads(static_cast<std::uint32_t>(state.range(0)));
  nn::Tensor x = picture(m->dims);
  for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize((*plan)->run(x));
  for (auto _ : state) {
    auto out = (*plan)->run(x);
    benchmark::DoNotOptimize(out);
  }
  state.SetLabel((*plan)->kernel_set());
}

void BM_OnnxruntimeRun(benchmark::State& state, const Model* m) {
  const auto& times = ort_times();
  auto it = times.find({m->name, static_cast<int>(state.range(0))});
  if (it == times.end()) {
    state.SkipWithError("onnxruntime-node could not be run (tests/nn/oracle, scripts/setup)");
    return;
  }
  for (auto _ : state) state.SetIterationTime(it->second.run_ms / 1000.0);
}

void BM_Load(benchmark::State& state, const Model* m) {
  std::filesystem::path file = model_file(*m);
  for (auto _ : state) {
    auto plan = nn::load_plan(file);
    benchmark::DoNotOptimize(plan);
  }
}

void BM_OnnxruntimeSessionCreate(benchmark::State& state, const Model* m) {
  const auto& times = ort_times();
  auto it = times.find({m->name, 1});
  if (it == times.end()) {
    state.SkipWithError("onnxruntime-node could not be run (tests/nn/oracle, scripts/setup)");
    return;
  }
  for (auto _ : state) state.SetIterationTime(it->second.create_ms / 1000.0);
}

const bool registered = [] {
  for (const Model& m : models) {
    std::string name = m.name;
    auto* run = benchmark::RegisterBenchmark(("BM_Run/" + name).c_str(), BM_Run, &m);
    auto* ort =
        benchmark::RegisterBenchmark(("BM_OnnxruntimeRun/" + name).c_str(), BM_OnnxruntimeRun, &m);
    for (int t : thread_counts) {
      run->Arg(t);
      ort->Arg(t);
    }
    run->Unit(benchmark::kMillisecond)->MinTime(2.0);
    ort->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark(("BM_Load/" + name).c_str(), BM_Load, &m)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_OnnxruntimeSessionCreate/" + name).c_str(),
                                 BM_OnnxruntimeSessionCreate, &m)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
  }
  return true;
}();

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
