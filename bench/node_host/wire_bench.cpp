// The JSON crossing to and from a plug-in node: a run message with 20 inputs and a 1000 x 1000
// rectangle on a 5-megapixel picture (made and written as text), the pixel runs of that region
// alone, a rotated one, and a 1,000-pair answer list parsed, opened and decoded.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "geometry/region_geometry.hpp"
#include "node_host/wire_messages.hpp"
#include "node_host/wire_regions.hpp"

namespace {
using namespace velmor;
using namespace velmor::node_host;

// Times the JSON stages a plug-in node run passes through, each benchmark preparing its inputs
// before the timed loop so that only the named stage is measured. The run message is built from a
// picture, scalars, a region and settings; the region benchmark repeats the rectangle's span work
// alone. For the way back, an answer text is assembled by hand, then parsed, decoded or both, as
// the two arguments choose. Sizes seen in the loops are reported as counters.
constexpr std::uint32_t kWidth = 2592;  // 2592 x 1944: 5 megapixels
constexpr std::uint32_t kHeight = 1944;

Image five_megapixels() {
  Image image;
  image.frame = Frame::create(kWidth, kHeight, FrameFormat::Mono8,
                              std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight))
                    .value();
  return image;
}

void BM_RunMessage(benchmark::State& state) {
  NodeInputs inputs;
  inputs.values.push_back({"image", Value(five_megapixels())});
  // Starts at 1 because the picture is already the first input: 1 picture and 19 scalars make 20.
  for (int i = 1; i < 20; ++i) {
    inputs.values.push_back(
        {"in" + std::to_string(i), Value(Scalar{i * 0.5, Dimension{.length = 1}, true})});
  }
  const std::vector<NamedRegion> regions = {
      {"area", region_from_shape(Rect{Point{1200, 900}, 1000, 1000, 0})}};
  const toml::Value settings;
  RunMessageParts parts;
  // parts keeps pointers to inputs and settings, so both must outlive the loop.
  parts.inputs = &inputs;
  parts.picture_input = "image";
  parts.regions = regions;
  parts.frame = FrameStamp{1, 1700000000000};
  parts.settings = &settings;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto run = build_run_message(parts);
    bytes = run->text.size();
    benchmark::DoNotOptimize(run);
  }
  state.counters["message_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RunMessage)->Unit(benchmark::kMicrosecond);

void BM_RegionSpans(benchmark::State& state) {
  const double angle = static_cast<double>(state.range(0));
  // Half the diagonal is about 707, so around (1200, 900) the rectangle stays inside the picture
  // at any angle and no pixels are lost to clipping.
  const Region region = region_from_shape(Rect{Point{1200, 900}, 1000, 1000, angle});
  std::uint64_t pixels = 0;
  for (auto _ : state) {
    RegionSpans spans = region_spans(region, kWidth, kHeight);
    pixels = spans.pixels;
    benchmark::DoNotOptimize(spans);
  }
  state.counters["pixels"] = static_cast<double>(pixels);
  // An inverted rate gives seconds per megapixel: 1,000,000 pixels in 500 us yields 0.0005, which
  // the console shows as 500us.
  state.counters["us_per_megapixel"] = benchmark::Counter(
      static_cast<double>(pixels) / 1e6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RegionSpans)->Arg(0)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_AnswerList(benchmark::State& state) {
  std::vector<PortDecl> outputs(10);
  for (int i = 0; i < 10; ++i) {
    outputs[i].name = "port" + std::to_string(i);
    outputs[i].port_type = ValueType::f32(Dimension{.length = 1});
  }
  std::string text = R"({"ok":[)";
  for (int i = 0; i < 1000; ++i) {
    if (i > 0) text += ',';
    // Names cycle through the ten declared ports, 100 pairs each; i = 23 gives port3 with the
    // value 23.25.
    text += R"(["port)" + std::to_string(i % 10) +
            R"(",{"scalar":{"cal":false,"dim":[1,0,0,0,0],)" + R"("value":)" + std::to_string(i) +
            ".25}}]";
  }
  text += "]}";
  const AnswerContext context;
  const bool parse = state.range(0) != 0;
  const bool decode = state.range(1) != 0;
  // Made before the loop so that decoding can be timed without parsing. With both switched on,
  // decoding still reads this list, not the answer just parsed.
  const nlohmann::json parsed = *open_answer_envelope(*parse_node_answer(text));
  for (auto _ : state) {
    if (parse) {
      auto answer = parse_node_answer(text);
      benchmark::DoNotOptimize(answer);
    }
    if (decode) {
      auto pairs = read_answer_list(parsed, outputs, "/cell/nodes/spots", context);
      benchmark::DoNotOptimize(pairs);
    }
  }
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
// Parsing the text, decoding the parsed list, and both.
BENCHMARK(BM_AnswerList)->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
