// One frame of an inspection whose work is its decisions: four gauges give a width and a verdict,
// then twenty built-in decision nodes (nineteen conditions and the verdict) read them by
// `node.member`, as a line's inspection does after its measuring nodes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "nodes/builtin_registry.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor {
namespace {

// The verdict's expression names g0 to g3 outright, so this count cannot drop below four unless
// that text changes too.
constexpr int kGauges = 4;
constexpr int kConditions = 19;

// A measuring node whose answer is ready-made, so the frame's time is the decisions'.
class GaugeNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value&) override {
    PortDecl width;
    width.name = "width";
    PortDecl verdict;
    verdict.name = "verdict";
    return node_check_ports({}, {width, verdict});
  }
  Result<NodeAnswer> run(const NodeInputs&) override {
    // Each condition asks for a width over 3mm and a pass and has only a true arrow, so both
    // values must satisfy it for the frame to reach the verdict.
    return NodeAnswer{{"width", Value(Scalar{3.5, Dimension{.length = 1}, true})},
                      {"verdict", Value(Verdict::pass)}};
  }
};

NodeRegistry decision_registry() {
  NodeRegistry registry = registry_new();
  (void)nodes::register_builtin_nodes(registry);
  // The id is the type that decisions_pipeline() gives its g nodes; the two texts have to agree
  // for the pipeline to load.
  const std::string manifest =
      "manifest_version = 1\n[type]\nid = \"gauge\"\nname = \"Gauge\"\nplugin = "
      "\"velmor-bench\"\nversion = \"1.0.0\"\ncategory = \"Measurements\"\nsummary = \"S.\"\n";
  (void)registry_add_type(
      registry, std::make_shared<const NodeFactoryFn>([] { return std::make_unique<GaugeNode>(); }),
      manifest);
  return registry;
}

std::string decisions_pipeline() {
  std::string text = "format_version = 2\n[flow]\nstart = \"g0\"\n";
  for (int i = 0; i < kGauges; ++i) {
    // The gauges come first in the flow, g0 to g3 and then c0, so each width and verdict exists
    // before a condition reads it.
    const std::string next = i + 1 < kGauges ? "g" + std::to_string(i + 1) : "c0";
    text += "\n[[node]]\nid = \"g" + std::to_string(i) + "\"\ntype = \"gauge\"\nlabel = \"Gauge " +
            std::to_string(i) + "\"\nnext = \"" + next + "\"\n";
  }
  for (int i = 0; i < kConditions; ++i) {
    const std::string next = i + 1 < kConditions ? "c" + std::to_string(i + 1) : "result";
    // Conditions take the gauges in turn: c5 reads g1, and c18, the last, reads g2.
    const std::string gauge = "g" + std::to_string(i % kGauges);
    text += "\n[[node]]\nid = \"c" + std::to_string(i) +
            "\"\ntype = \"condition\"\nlabel = \"Check " + std::to_string(i) +
            "\"\nnext = { true = \"" + next + "\" }\nparams = { expression = \"" + gauge +
            ".width > 3mm and " + gauge + ".verdict == 'pass'\" }\n";
  }
  text +=
      "\n[[node]]\nid = \"result\"\ntype = \"verdict\"\nlabel = \"Verdict\"\nparams = { mode = "
      "\"expression\", expression = \"g0.width < 4mm and g1.verdict == 'pass' and g2.width > 1mm "
      "and g3.verdict == 'pass'\" }\n";
  return text;
}

void BM_TwentyDecisionFrame(benchmark::State& state) {
  const NodeRegistry registry = decision_registry();
  // Loading happens once, before the loop, so only run_frame is timed.
  auto pipeline =
      pipeline_load(PipelineSource::text(decisions_pipeline()), registry, PipelineLoadOptions{});
  if (!pipeline.ok()) {
    state.SkipWithError(pipeline.error().text().c_str());
    return;
  }
  for (auto _ : state) {
    auto frame = run_frame(*pipeline);
    if (!frame.ok()) {
      state.SkipWithError(frame.error().text().c_str());
      break;
    }
    // 4 gauges, 19 conditions and the verdict make 24 entries. Fewer would mean the flow stopped
    // early, and the time would cover less work than twenty decisions.
    if (frame->nodes.size() != kGauges + kConditions + 1) {
      state.SkipWithError("the frame did not reach its verdict");
      break;
    }
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_TwentyDecisionFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmor
