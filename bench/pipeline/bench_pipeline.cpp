// Loading a 100-node pipeline, and walking regions over a 2448 x 2048 picture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "geometry/region_walk.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor {
namespace {

// A node whose configuration costs nothing, so the load's own work is what is measured.
class ChainNode final : public Node {
 public:
  // The input port is declared only when the params wire `value`, so the first node of a chain,
  // which has nothing before it, is configured without one.
  Result<NodePorts> configure(const toml::Value& params) override {
    std::vector<PortDecl> inputs;
    if (params.as_table().find("value") != nullptr) {
      PortDecl in;
      in.name = "value";
      inputs.push_back(in);
    }
    PortDecl out;
    out.name = "count";
    return node_check_ports(std::move(inputs), {out});
  }
  Result<NodeAnswer> run(const NodeInputs&) override { return NodeAnswer{}; }
};

NodeRegistry chain_registry() {
  NodeRegistry registry = registry_new();
  // The manifest has to declare what chain_of() writes: the type id `chain`, the input `value` and
  // the params `threshold` and `edge.min_contrast`.
  const std::string manifest =
      "manifest_version = 1\n[type]\nid = \"chain\"\nname = \"Chain\"\nplugin = "
      "\"velmor-nodes-builtin\"\nversion = \"1.0.0\"\ncategory = \"Measurements\"\nsummary = "
      "\"S.\"\n[[input]]\nname = \"value\"\ntypes = [\"f32\"]\n[[param]]\npath = "
      "\"threshold\"\ntype = \"float\"\n[[param]]\npath = \"edge.min_contrast\"\ntype = "
      "\"float\"\n";
  (void)registry_add_type(
      registry, std::make_shared<const NodeFactoryFn>([] { return std::make_unique<ChainNode>(); }),
      manifest);
  return registry;
}

// Builds a straight flow in which each node after the first also reads the one before it. In a
// chain of 3, n1 gets next = "n2", threshold = 1.5 and value = "n0.count".
std::string chain_of(int nodes) {
  std::string text = "format_version = 2\n[flow]\nstart = \"n0\"\n";
  for (int i = 0; i < nodes; ++i) {
    text += "\n[[node]]\nid = \"n" + std::to_string(i) + "\"\ntype = \"chain\"\nlabel = \"Step " +
            std::to_string(i) + "\"\n";
    // `next` belongs to the node itself, so it must be written before the [node.params] header:
    // TOML puts the keys after a header into that header's table. The last node gets no arrow,
    // which ends the flow.
    if (i + 1 < nodes) text += "next = \"n" + std::to_string(i + 1) + "\"\n";
    text += "[node.params]\nthreshold = " + std::to_string(i) + ".5\nedge.min_contrast = 12\n";
    if (i > 0) text += "value = \"n" + std::to_string(i - 1) + ".count\"\n";
  }
  return text;
}

std::string hundred_nodes() {
  return chain_of(100);
}

void BM_LoadHundredNodes(benchmark::State& state) {
  const NodeRegistry registry = chain_registry();
  // The text is built before the loop, so string building stays out of the load time.
  const std::string text = hundred_nodes();
  for (auto _ : state) {
    auto pipeline = pipeline_load(PipelineSource::text(text), registry, PipelineLoadOptions{});
    if (!pipeline.ok()) state.SkipWithError(pipeline.error().text().c_str());
    benchmark::DoNotOptimize(pipeline);
  }
}
BENCHMARK(BM_LoadHundredNodes)->Unit(benchmark::kMillisecond);

// Loading alone at 100 and 1,600 nodes: the larger should take at most 20 times the smaller, as
// the load has no step that rescans the text or the node list for every node.
void BM_LoadChain(benchmark::State& state) {
  const NodeRegistry registry = chain_registry();
  const std::string text = chain_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto pipeline = pipeline_load(PipelineSource::text(text), registry, PipelineLoadOptions{});
    if (!pipeline.ok()) state.SkipWithError(pipeline.error().text().c_str());
    benchmark::DoNotOptimize(pipeline);
  }
  // Items are nodes, so a linear load shows about the same items per second at both sizes.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// 1,600 is 16 times 100, so the limit of 20 leaves a quarter over strictly linear growth.
BENCHMARK(BM_LoadChain)->Arg(100)->Arg(1600)->Unit(benchmark::kMillisecond);

// Load and one frame of a long chain: the 20,000-node figure should stay within 20 times the
// 2,000-node one (linear, not quadratic).
void BM_LoadAndRunChain(benchmark::State& state) {
  const NodeRegistry registry = chain_registry();
  const std::string text = chain_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The load is inside the loop with the frame, so the time is the sum of both and a slowdown in
    // either one shows.
    auto pipeline = pipeline_load(PipelineSource::text(text), registry, PipelineLoadOptions{});
    if (!pipeline.ok()) {
      state.SkipWithError(pipeline.error().text().c_str());
      break;
    }
    auto frame = run_frame(*pipeline);
    if (!frame.ok()) state.SkipWithError(frame.error().text().c_str());
    benchmark::DoNotOptimize(frame);
  }
}
// The sizes are ten times apart: linear work grows about 10 times and quadratic work about 100, so
// a limit of 20 tells them apart.
BENCHMARK(BM_LoadAndRunChain)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

constexpr std::uint32_t kWidth = 2448;
constexpr std::uint32_t kHeight = 2048;

Region region_of(RegionShape shape) {
  Region r;
  r.shapes.emplace_back(ShapeOp::Add, std::move(shape));
  return r;
}

// Counts the pixels of every span; items are the pixels of the picture.
void walk_spans(benchmark::State& state, const Region& region) {
  std::uint64_t pixels = 0;
  for (auto _ : state) {
    std::uint64_t n = 0;
    // x1 is one past the last pixel of a span, so a span from 10 to 14 adds 4.
    region_for_each_span(region, kWidth, kHeight,
                         [&](std::uint32_t, std::uint32_t x0, std::uint32_t x1) { n += x1 - x0; });
    benchmark::DoNotOptimize(n);
    // Kept from the last iteration for the `inside` counter. The region and picture do not change,
    // so a different count between two builds means the walk itself gives other spans.
    pixels = n;
  }
  state.counters["inside"] = static_cast<double>(pixels);
  // iterations() comes first so that the product is 64-bit. The picture has 5,013,504 pixels, and
  // a 32-bit product would wrap at 857 iterations.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The same region summed over a picture, pixel by pixel along the spans.
void walk_and_sum(benchmark::State& state, const Region& region) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(kWidth) * kHeight);
  // The cast keeps the low byte, so the values run through 0, 7, 14 and so on and wrap: pixel 37
  // gives 259, stored as 3.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    region_for_each_span(region, kWidth, kHeight,
                         [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
                           // The row's start is found once per span, leaving the inner loop a
                           // plain run over neighbouring bytes. y is widened before the
                           // multiplication.
                           const std::uint8_t* row = picture.data() + std::size_t{y} * kWidth;
                           for (std::uint32_t x = x0; x < x1; ++x) sum += row[x];
                         });
    // Without a use of the sum the compiler could drop the pixel loop altogether.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight);
}

// A star with 50 tips, its points alternating between radius 1000 and 700, so one picture row can
// cross many edges. Around the centre (1224, 1024) it stays inside the picture: 1024 - 1000 leaves
// 24 rows above.
Polygon hundred_points() {
  Polygon p;
  for (int i = 0; i < 100; ++i) {
    // Steps of 3.6 degrees. The last point is at 356.4, so the first is not repeated.
    const double a = i * 2 * M_PI / 100;
    const double r = (i % 2 == 0) ? 1000 : 700;
    p.points.push_back({1224 + r * std::cos(a), 1024 + r * std::sin(a)});
  }
  return p;
}

// The regions are built once at program start, outside any timing. The BM_Spans and BM_Sum
// benchmarks share them, so for one shape the difference between the two is mostly the cost of
// reading the pixels.
const Region kAxisRect = region_of(Rect{{1224, 1024}, 2400, 2000, 0});
const Region kTurnedRect = region_of(Rect{{1224, 1024}, 2000, 1400, 30});
const Region kPolygon = region_of(hundred_points());
const Region kSector = region_of(RingSector{{1224, 1024}, 1100, 1000, 400, 300, 20, 250});

void BM_SpansAxisRect(benchmark::State& s) {
  walk_spans(s, kAxisRect);
}
void BM_SpansTurnedRect(benchmark::State& s) {
  walk_spans(s, kTurnedRect);
}
void BM_SpansPolygon100(benchmark::State& s) {
  walk_spans(s, kPolygon);
}
void BM_SpansRingSector(benchmark::State& s) {
  walk_spans(s, kSector);
}
void BM_SumAxisRect(benchmark::State& s) {
  walk_and_sum(s, kAxisRect);
}
void BM_SumTurnedRect(benchmark::State& s) {
  walk_and_sum(s, kTurnedRect);
}
void BM_SumPolygon100(benchmark::State& s) {
  walk_and_sum(s, kPolygon);
}
void BM_SumRingSector(benchmark::State& s) {
  walk_and_sum(s, kSector);
}

// Walks the region of BM_SpansTurnedRect one pixel per call instead of one span per callback, so
// the two times compare the two ways of walking.
void BM_PixelStepsTurnedRect(benchmark::State& state) {
  for (auto _ : state) {
    // The walk holds its own position and is used up when it returns nothing, so each iteration
    // needs a new one.
    RegionPixels walk = region_pixels(kTurnedRect, kWidth, kHeight);
    std::uint64_t n = 0;
    while (auto p = region_pixels_next(walk)) n += p->first;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

BENCHMARK(BM_SpansAxisRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpansTurnedRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpansPolygon100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpansRingSector)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SumAxisRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SumTurnedRect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SumPolygon100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SumRingSector)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixelStepsTurnedRect)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmor
