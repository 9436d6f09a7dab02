// One frame through a chain of pass-through nodes that each forward a 5-megapixel picture: what
// the runner itself costs per node. Pictures are shared, so no pixels are copied on the way.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "graph/flow_run.hpp"

namespace velmor {
namespace {

class SourceNode final : public Node {
 public:
  explicit SourceNode(Image picture) : picture_(std::move(picture)) {}
  // No ports are given here: chain() writes them straight into each NodeEntry, and the graph is
  // built from those.
  Result<NodePorts> configure(const toml::Value&) override { return NodePorts{}; }
  Result<NodeAnswer> run(const NodeInputs&) override { return NodeAnswer{{"image", picture_}}; }

 private:
  Image picture_;
};

class PassNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value&) override { return NodePorts{}; }
  Result<NodeAnswer> run(const NodeInputs& inputs) override {
    return NodeAnswer{{"image", input_value(inputs, "image")}};
  }
};

PortDecl image_port() {
  PortDecl port;
  port.name = "image";
  port.port_type = ValueType::of(ValueTypeKind::Image);
  port.required = true;
  return port;
}

FlowGraph chain(const Image& picture, int passes) {
  std::vector<NodeEntry> nodes;
  NodeEntry source;
  source.id = "cam";
  source.type_id = "source";
  // The first arrow always names pass0, so chain() needs at least one pass.
  source.next = Arrows::to("pass0");
  source.outputs = {image_port()};
  source.node = std::make_unique<SourceNode>(picture);
  nodes.push_back(std::move(source));
  for (int i = 0; i < passes; ++i) {
    NodeEntry pass;
    pass.id = "pass" + std::to_string(i);
    pass.type_id = "pass";
    if (i + 1 < passes) pass.next = Arrows::to("pass" + std::to_string(i + 1));
    pass.inputs = {image_port()};
    pass.outputs = {image_port()};
    // The data follows the same path as the arrows: pass0 reads cam.image and pass3 reads
    // pass2.image.
    const std::string upstream = i == 0 ? "cam" : "pass" + std::to_string(i - 1);
    pass.wires = {Wire::one(*parse_reference(upstream + ".image"))};
    pass.node = std::make_unique<PassNode>();
    nodes.push_back(std::move(pass));
  }
  Result<FlowGraph> graph = flow_graph_build(std::move(nodes), "cam", {}, nullptr);
  // There is no benchmark state here to report the error through, and without a graph there is
  // nothing to time.
  if (!graph.ok()) {
    std::cerr << graph.error().text() << "\n";
    std::abort();
  }
  return std::move(graph).value();
}

void BM_FrameThroughPassNodes(benchmark::State& state) {
  constexpr int kPasses = 20;
  Image picture;
  // Mono8 takes one byte a pixel, so the buffer is 2592 * 1944 = 5,038,848 bytes.
  picture.frame =
      *Frame::create(2592, 1944, FrameFormat::Mono8, std::vector<std::uint8_t>(2592 * 1944, 128));
  FlowGraph graph = chain(picture, kPasses);
  // The address of the source's pixels, taken before any frame runs, is what the loop compares
  // with.
  const std::uint8_t* pixels = picture.frame.data().data();
  for (auto _ : state) {
    FrameResult frame = flow_run(graph, nullptr);
    // The last node is pass19 and the image is its only output. Equal addresses show that no pass
    // copied the pixels; equal contents would not.
    const Value& out = frame.nodes.back().outputs.front().value;
    if (value_get<Image>(out).frame.data().data() != pixels) {
      state.SkipWithError("the picture's pixels were copied on the way");
      break;
    }
    benchmark::DoNotOptimize(frame);
  }
  state.counters["nodes"] = kPasses + 1;
  // A rate turned over gives seconds per node: 1,000 frames of 21 nodes in 0.021 s are 1,000,000
  // nodes a second, reported as 1 us each.
  state.counters["per_node"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * (kPasses + 1),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameThroughPassNodes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmor
