// Finding a line-changing command in a 300-character shell command line beside the least any
// reading of it must do: decoding its UTF-8 once and splitting it at white space. Goal: within 3x.
// Run it in Release:
//   build/bench/bin/bench_line_changing
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "cli/assist/line_changing.hpp"

namespace {

// A command line an assistant writes while checking an inspection: a change of folder, variable
// settings, a pipe, a nested shell and quoted text, and nothing that changes a running line, so
// every segment is read to its end.
std::string command_line() {
  std::string text =
      "cd /home/operator/inspections/seat-line3 && VELMOR_LOG=debug RUST_BACKTRACE=1 "
      "velmor validate pipeline.toml --json | jq '.problems[] | select(.level == \"error\")'; "
      "bash -c \"velmor run seat --frames 20 --out /tmp/run-seat.json && velmor counters seat\" "
      "&& sudo env LANG=C velmor target list --json; echo 'Prüfung fertig: Naht–Kontrolle'";
  text.resize(300, ' ');
  return text;
}

// Unicode's White_Space characters, tested inline so that the split costs no call per character.
constexpr bool is_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

void BM_LineChangingInShell(benchmark::State& state) {
  const std::string text = command_line();
  for (auto _ : state) benchmark::DoNotOptimize(velmor::cli::line_changing_in_shell(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LineChangingInShell);

void BM_DecodeAndSplitAtWhiteSpace(benchmark::State& state) {
  const std::string text = command_line();
  for (auto _ : state) {
    const std::u32string decoded = velmor::utf8_decode(text).value_or(std::u32string());
    std::vector<std::u32string_view> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= decoded.size(); ++i) {
      if (i < decoded.size() && !is_space(decoded[i])) continue;
      if (i > start) words.emplace_back(decoded.data() + start, i - start);
      start = i + 1;
    }
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeAndSplitAtWhiteSpace);

}  // namespace

BENCHMARK_MAIN();
