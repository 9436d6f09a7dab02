// Configuring a string_reader node: a 95-glyph font of 16 by 24 cells and four patterned models.
// The font's TOML parse is timed beside toml++ on the same text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_folder.hpp"
#include "nodes/string_reader/font.hpp"
#include "nodes/string_reader/string_reader_node.hpp"
#include "toml/parse.hpp"

#if VELMOR_BENCH_TOMLPLUSPLUS
#include <toml++/toml.h>
#endif

namespace {

using velmor::nodes::string_reader::StringReaderNode;

// The printable ASCII characters, each a glyph with a pattern of its own drawn from its code.
const std::string& font_text() {
  // Built once and shared: font_path() writes this text to disk and the parse benchmarks read it
  // from memory.
  static const std::string text = [] {
    std::string out = "font_version = 1\nname = \"bench 16x24\"\n";
    // Codes 32 to 126, which makes 95 glyphs.
    for (int c = 32; c < 127; ++c) {
      std::string ch(1, static_cast<char>(c));
      // A quote or backslash would end or alter the TOML string it stands in, so it gets a
      // backslash in front.
      if (ch == "\"" || ch == "\\") ch = "\\" + ch;
      out += "\n[[glyph]]\nchar = \"" + ch + "\"\nrows = [\n";
      for (int y = 0; y < 24; ++y) {
        out += "  \"";
        // For 'A', code 65, the first row has remainders 0, 2, 4, 1, 3 and then repeats, which
        // gives #..#. over and over; a remainder of 0 or 1 is ink.
        for (int x = 0; x < 16; ++x) out += ((x * 7 + y * 3 + c) % 5 < 2) ? '#' : '.';
        out += "\",\n";
      }
      out += "]\n";
    }
    return out;
  }();
  return text;
}

const std::string& font_path() {
  static const std::string path = [] {
    // Static as well, so the folder object outlives this lambda and lasts while the benchmarks use
    // the path.
    static const velmor::bench::BenchFolder folder;
    const auto file = folder.path / "font-16x24.toml";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before anyone receives its path.
    std::ofstream(file, std::ios::binary) << font_text();
    return file.string();
  }();
  return path;
}

void BM_ConfigureStringReader(benchmark::State& state) {
  // Path and patterns stand in single quotes, which TOML takes literally, so the backslash in \d
  // reaches the pattern compiler unchanged.
  const std::string settings =
      "font.file = '" + font_path() +
      "'\nregion = { kind = 'rect', center = [320, 240], size = [400, 80] }\n"
      "[[string]]\nname = 'serial'\npattern = '^[A-Z]{2}[0-9]{6}$'\n"
      "[[string]]\nname = 'date'\npattern = '^[0-9]{2}/[0-9]{2}/[0-9]{4}$'\n"
      "[[string]]\nname = 'lot'\npattern = '^L[0-9A-F]+-\\d{3}$'\n"
      "[[string]]\nname = 'code'\npattern = '^[^O ]{4,12}[.:]?$'\n";
  // Parsed once, outside the loop, so the time covers building and configuring a node and not the
  // reading of its settings.
  const auto params = velmor::toml::parse_value(settings);
  if (!params.ok()) {
    state.SkipWithError(params.error().root().c_str());
    return;
  }
  for (auto _ : state) {
    // A fresh node for each pass, so no pass starts from one already configured.
    StringReaderNode node;
    auto ports = node.configure(*params);
    if (!ports.ok()) {
      state.SkipWithError(ports.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(ports);
  }
}
BENCHMARK(BM_ConfigureStringReader)->Unit(benchmark::kMicrosecond);

void BM_FontParse(benchmark::State& state) {
  const std::string& text = font_text();
  for (auto _ : state) {
    auto value = velmor::toml::parse_value(text);
    benchmark::DoNotOptimize(value);
  }
  // Turns the time into bytes per second. The toml++ benchmark uses the same text and the same
  // sum, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FontParse)->Unit(benchmark::kMicrosecond);

#if VELMOR_BENCH_TOMLPLUSPLUS
void BM_FontParseTomlPlusPlus(benchmark::State& state) {
  const std::string& text = font_text();
  for (auto _ : state) {
    auto table = toml::parse(text);
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FontParseTomlPlusPlus)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
