// Reading a 200-element screen with every kind and every setting, beside parsing the same text
// with the TOML library alone: the reader's own work (keys, kinds, settings, element lines) should
// stay within half again the parse.
#include <benchmark/benchmark.h>

#include <string>

#include "screens/element_kinds.hpp"
#include "screens/view_reader.hpp"
#include "toml/parse.hpp"

namespace {

// Every setting of the kind written with its default, or a value of its type when it has none.
std::string settings_text(const velmor::screens::ElementKind& kind) {
  std::string out;
  for (const velmor::screens::SettingDecl& decl : kind.settings) {
    std::string value(decl.default_text);
    if (value.empty()) {
      switch (decl.type) {
        case velmor::screens::SettingType::int_:
          value = "500";
          break;
        case velmor::screens::SettingType::diagnosis:
          value = R"({ fail = "judge.failed", none = "judge.absent" })";
          break;
        default:
          value = R"("annotate")";
          break;
      }
    }
    out += std::string(decl.key) + " = " + value + "\n";
  }
  return out;
}

const std::string& screen_text() {
  static const std::string text = [] {
    std::string out = "view_version = 1\n\n[view]\ntitle = \"Line 3\"\nrows = 96\n";
    const auto kinds = velmor::screens::element_kinds();
    for (int i = 0; i < 200; ++i) {
      const velmor::screens::ElementKind& kind = kinds[static_cast<std::size_t>(i) % kinds.size()];
      out += "\n[[element]]\nid = \"e" + std::to_string(i) + "\"\n";
      out += "kind = \"" + std::string(kind.kind) + "\"\n";
      out += "at = { col = " + std::to_string(i % 4 * 6) + ", row = " + std::to_string(i / 4) +
             ", w = 6, h = 1 }\n";
      if (kind.binds != velmor::screens::Binds::nothing) out += "bind = \"gauge.value\"\n";
      out += settings_text(kind);
    }
    return out;
  }();
  return text;
}

void BM_ParseScreenText(benchmark::State& state) {
  const std::string& text = screen_text();
  for (auto _ : state) {
    auto parsed = velmor::toml::parse_value(text);
    if (!parsed.ok()) state.SkipWithError("the screen text does not parse");
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseScreenText);

void BM_ReadView(benchmark::State& state) {
  const std::string& text = screen_text();
  for (auto _ : state) {
    auto view = velmor::screens::read_view("line", "hmi/line.view.toml", text);
    if (!view.ok()) state.SkipWithError(view.error().text().c_str());
    benchmark::DoNotOptimize(view);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadView);

}  // namespace
