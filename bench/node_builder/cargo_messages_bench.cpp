// Reading 10,000 lines of cargo's JSON messages, beside parsing the same lines with
// nlohmann::json and nothing else.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "node_builder/cargo_messages.hpp"

namespace {

// Artifact lines, warnings with a primary span and a rendered text, and build-script lines, as a
// build of a node with a few libraries writes them.
std::string cargo_output(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 3) {
      case 0:
        text +=
            R"({"reason":"compiler-artifact","package_id":"registry+https://github.com/rust-lang/crates.io-index#lib)" +
            n + R"(@1.0.0","manifest_path":"/home/u/.cargo/registry/src/lib)" + n +
            R"(/Cargo.toml","target":{"kind":["lib"],"crate_types":["lib"],"name":"lib)" + n +
            R"(","src_path":"/src/lib.rs","edition":"2021","doc":true,"doctest":true,"test":true},)"
            R"("profile":{"opt_level":"3","debuginfo":0,"debug_assertions":false,"overflow_checks":false,"test":false},)"
            R"("features":["default","std"],"filenames":["/t/release/deps/liblib)" +
            n + R"(.rlib","/t/release/deps/liblib)" + n +
            R"(.rmeta"],"executable":null,"fresh":true})";
        break;
      case 1:
        text +=
            R"({"reason":"compiler-message","package_id":"path+file:///i/nodes/gauge#0.1.0","manifest_path":"/i/nodes/gauge/Cargo.toml",)"
            R"("target":{"kind":["cdylib"],"crate_types":["cdylib"],"name":"gauge","src_path":"/i/nodes/gauge/src/lib.rs"},)"
            R"("message":{"rendered":"warning: unused variable: `x)" +
            n +
            R"(`\n --> src/lib.rs:12:9\n   |\n12 |     let x = 1;\n   |         ^ help: if this is intentional, prefix it with an underscore\n\n",)"
            R"("children":[{"children":[],"code":null,"level":"note","message":"`#[warn(unused_variables)]` on by default","rendered":null,"spans":[]}],)"
            R"("code":{"code":"unused_variables","explanation":null},"level":"warning","message":"unused variable: `x`",)"
            R"("spans":[{"byte_end":300,"byte_start":299,"column_end":10,"column_start":9,"expansion":null,"file_name":"src/lib.rs",)"
            R"("is_primary":true,"label":null,"line_end":12,"line_start":12,"suggested_replacement":null,"suggestion_applicability":null,)"
            R"("text":[{"highlight_end":10,"highlight_start":9,"text":"    let x = 1;"}]}]}})";
        break;
      default:
        text +=
            R"({"reason":"build-script-executed","package_id":"registry+https://github.com/rust-lang/crates.io-index#b)" +
            n +
            R"(@0.2.0","linked_libs":[],"linked_paths":[],"cfgs":["has_feature"],"env":[],"out_dir":"/t/release/build/b-)" +
            n + R"(/out"})";
    }
    text += '\n';
  }
  return text;
}

const std::string& lines() {
  static const std::string text = cargo_output(10'000);
  return text;
}

void BM_ReadCargoMessages(benchmark::State& state) {
  for (auto _ : state) {
    velmor::node_builder::CargoMessages messages =
        velmor::node_builder::read_cargo_messages(lines());
    benchmark::DoNotOptimize(messages);
  }
}
BENCHMARK(BM_ReadCargoMessages)->Unit(benchmark::kMillisecond);

void BM_NlohmannParsesTheLinesAlone(benchmark::State& state) {
  for (auto _ : state) {
    std::string_view rest = lines();
    std::size_t parsed = 0;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      const nlohmann::json value = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
      parsed += value.is_discarded() ? 0 : 1;
    }
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_NlohmannParsesTheLinesAlone)->Unit(benchmark::kMillisecond);

}  // namespace
