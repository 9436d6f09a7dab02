// Parsing and rendering a large pipeline-like document: 10,000 [[node]] blocks with settings,
// comments and inline tables. Reports bytes per second beside toml++ on the same text.
#include <benchmark/benchmark.h>

#include <string>

#include "toml/document.hpp"
#include "toml/parse.hpp"

#if VELMOR_BENCH_TOMLPLUSPLUS
#include <toml++/toml.h>
#endif

namespace {

// Times how fast one large TOML text is parsed and rendered, with a plain string copy as the
// yardstick for memory speed. The text is built on the first call and kept in a static, so every
// benchmark works on the same bytes and building it stays outside the timed loops. The parse
// benchmarks repeat the whole parse, while the render ones parse once beforehand and repeat only
// render(). Each reports iterations times the size of this text, which makes their rates
// comparable.
const std::string& pipeline_text() {
  static const std::string text = [] {
    std::string out = "# A generated inspection\nformat_version = 2\n\n[flow]\nstart = \"n0\"\n";
    for (int i = 0; i < 10000; ++i) {
      std::string id = "n" + std::to_string(i);
      out += "\n# node " + std::to_string(i) + ": measures the seat\n[[node]]\n";
      out += "id = \"" + id + "\"\n";
      out += "type = 'blob_analysis'   # the kind of node\n";
      out += "label = \"Seat width \\u00e9 " + std::to_string(i) + "\"\n";
      // The last block, i = 9999, names "n10000", which no block defines; the benchmarks only
      // parse and render, so nothing here follows the link.
      out += "next = { true = \"n" + std::to_string(i + 1) + "\", false = \"result\" }\n";
      out += "outputs = [\"count\", \"area\", \"verdict\"]\n";
      out += "enabled = true\n";
      out += "[node.params]\n";
      // Cycles through 100 to 149: node 49 gets 149 and node 50 starts again at 100.
      out += "threshold = " + std::to_string(100 + i % 50) + "\n";
      out += "min_area = 1_200.5\n";
      out += "region = { shape = \"rect\", x = 10, y = 20, w = 640, h = 0x1e0 }\n";
      out += "expression = \"\"\"\ncap.stats.area.max > 1800\n\"\"\"\n";
      out += "  [[node.params.field]]\n  name = 'verdict' # sent to the PLC\n  register = 40001\n";
    }
    return out;
  }();
  return text;
}

void BM_ParseDocument(benchmark::State& state) {
  const std::string& text = pipeline_text();
  for (auto _ : state) {
    auto doc = velmor::toml::Document::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);

void BM_ParseValue(benchmark::State& state) {
  const std::string& text = pipeline_text();
  for (auto _ : state) {
    auto value = velmor::toml::parse_value(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValue)->Unit(benchmark::kMillisecond);

void BM_RenderUntouched(benchmark::State& state) {
  const std::string& text = pipeline_text();
  auto doc = velmor::toml::Document::parse(text);
  // A failed parse has no document to render, so the benchmark is reported as an error and returns
  // before its loop.
  if (!doc) {
    state.SkipWithError(doc.error().root().c_str());
    return;
  }
  for (auto _ : state) {
    std::string out = doc->render();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RenderUntouched)->Unit(benchmark::kMillisecond);

void BM_RenderEdited(benchmark::State& state) {
  // One value changed: the document renders from its pieces.
  const std::string& text = pipeline_text();
  auto doc = velmor::toml::Document::parse(text);
  if (!doc) {
    state.SkipWithError(doc.error().root().c_str());
    return;
  }
  // Done once before the loop, so the edit itself is not timed. Going from 2 to 3 keeps the digit
  // count, so the source text's size still suits the byte count below.
  doc->set(0, {"format_version"}, velmor::toml::Item::integer_value(3));
  for (auto _ : state) {
    std::string out = doc->render();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RenderEdited)->Unit(benchmark::kMillisecond);

void BM_CopyText(benchmark::State& state) {
  // Memory speed, for comparison with rendering.
  const std::string& text = pipeline_text();
  for (auto _ : state) {
    // Allocates and fills a new string in each round, as the render loops also end up with a new
    // string per round.
    std::string out = text;
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopyText)->Unit(benchmark::kMillisecond);

#if VELMOR_BENCH_TOMLPLUSPLUS
// Built only when VELMOR_BENCH_TOMLPLUSPLUS is set; the same text and byte count put its rate
// directly beside BM_ParseDocument's.
void BM_TomlPlusPlusParse(benchmark::State& state) {
  const std::string& text = pipeline_text();
  for (auto _ : state) {
    auto result = toml::parse(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TomlPlusPlusParse)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
