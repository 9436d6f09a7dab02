// Parses 100,000 typical setting expressions per iteration and reports expressions per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "expr/expr_parse.hpp"

namespace {

std::vector<std::string> typical_expressions(std::size_t count) {
  const char* shapes[] = {
      "edge.contrast > {}mm and status.ok",
      "blobs.count >= {} and edge.width < 4.5mm",
      "max(caliper.widths[]) - min(caliper.widths[]) <= 0.{}mm",
      "abs(hole.center.x - {}px) < 2px or var.skip",
      "not reader.text == 'LOT-{}' and reader.ok",
      "clamp(gauge.value * {}, 0, 100) % 7 != 3",
      "count(blobs.blobs[].area) == {}",
      "fixture.angle > -{} and fixture.angle < {}",
      "sum(list(a.x, b.x, c.x)) / 3 >= var.limit_{}",
      "ocr.lines[{}].text != none",
  };
  std::vector<std::string> out;
  out.reserve(count);
  // The shape and the number advance together. With 10 shapes and the numbers 1 to 97, which share
  // no factor, 970 different texts come out before the sequence repeats. For i = 7 the text is
  // "fixture.angle > -8 and fixture.angle < 8".
  for (std::size_t i = 0; out.size() < count; ++i) {
    std::string text = shapes[i % std::size(shapes)];
    const std::string number = std::to_string(i % 97 + 1);
    // Fills every placeholder, since one shape has two. The inserted text is digits only and can't
    // form a new placeholder, so the search ends.
    for (std::size_t at; (at = text.find("{}")) != std::string::npos;) {
      text.replace(at, 2, number);
    }
    out.push_back(std::move(text));
  }
  return out;
}

void BM_ExprParse(benchmark::State& state) {
  // Built before the loop, so that only the parsing is timed.
  const std::vector<std::string> texts = typical_expressions(100'000);
  for (auto _ : state) {
    for (const std::string& text : texts) {
      auto parsed = velmor::expr_parse(text);
      // A single text that does not parse ends the benchmark with the parser's error instead of a
      // rate.
      if (!parsed.ok()) {
        state.SkipWithError(parsed.error().text().c_str());
        return;
      }
      benchmark::DoNotOptimize(parsed);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
  state.counters["expressions_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations() * texts.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExprParse)->Unit(benchmark::kMillisecond);

}  // namespace
