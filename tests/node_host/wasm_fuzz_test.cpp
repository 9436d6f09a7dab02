// Random modules from binaryen's wasm-opt --translate-to-fuzz for a fixed set of seeds, run by
// our engine and by wabt's interpreter: every export's result or trap and every value the module
// logs through its imports must come out the same.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "node_host/wasm_fixture.hpp"
#include "support/build_machine_tool.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {
namespace {

using wasm::ValType;

// The module binaryen makes from a seed's bytes, with the features this engine runs.
std::vector<std::uint8_t> fuzz_module(std::uint64_t seed) {
  TempFolder folder("wasm-fuzz");
  std::vector<std::uint8_t> input(6000);
  // The multiplication spreads neighbouring seeds over 64 bits. The state must not be zero, since
  // the shifts and xors below would keep it there; none of the seeds 1 to 40 leads to that.
  std::uint64_t s = seed * 0x9e3779b97f4a7c15ULL + 1;
  for (std::uint8_t& b : input) {
    // A xorshift step on unsigned 64-bit values gives the same bytes on every machine, so a
    // failing seed can be run again.
    s ^= s << 13U;
    s ^= s >> 7U;
    s ^= s << 17U;
    b = static_cast<std::uint8_t>(s >> 24U);
  }
  const auto in = folder.write_bytes("seed.dat", input);
  const auto out = folder / "fuzz.wasm";
  // Each feature enabled here must be one our engine accepts, because the test asserts that every
  // generated module compiles.
  const ToolRun run = run_build_machine_tool(
      {VELMOR_WASM_OPT, "--translate-to-fuzz", tool_path(in), "-o", tool_path(out),
       "--enable-sign-ext", "--enable-mutable-globals", "--enable-nontrapping-float-to-int",
       "--enable-bulk-memory", "--enable-multivalue"});
  if (!run.succeeded()) {
    ADD_FAILURE() << "wasm-opt failed for seed " << seed;
    return {};
  }
  const std::string bytes = folder.read("fuzz.wasm");
  return {bytes.begin(), bytes.end()};
}

// The fuzzer's logging imports, writing what wasm-interp --dummy-import-func writes.
wasm::HostFunctions logging(std::vector<std::string>* lines) {
  // The callbacks keep the raw pointer to lines, so the vector must outlive every instance that
  // uses these functions.
  wasm::HostFunctions host;
  const std::pair<const char*, ValType> kinds[] = {{"log-i32", ValType::I32},
                                                   {"log-i64", ValType::I64},
                                                   {"log-f32", ValType::F32},
                                                   {"log-f64", ValType::F64}};
  for (const auto& [name, type] : kinds) {
    // Each import takes one value and returns none, which is why the result pointer goes unused.
    host.add("fuzzing-support", name, {{type}, {}},
             [lines, name = std::string(name), type = type](
                 wasm::HostCall&, const std::uint64_t* args, std::uint64_t*) {
               char text[400];
               switch (type) {
                 case ValType::I32:
                   std::snprintf(text, sizeof text, "i32:%" PRIu32,
                                 static_cast<std::uint32_t>(args[0]));
                   break;
                 case ValType::I64:
                   std::snprintf(text, sizeof text, "i64:%" PRIu64, args[0]);
                   break;
                 case ValType::F32:
                   // Arguments arrive as raw 64-bit slots; wrapping the bits in a Value with their
                   // type lets them be read as a float.
                   std::snprintf(text, sizeof text, "f32:%f",
                                 static_cast<double>(wasm::Value{type, args[0]}.as_f32()));
                   break;
                 // F64 is the only type of the table left for this branch.
                 default:
                   std::snprintf(text, sizeof text, "f64:%f", wasm::Value{type, args[0]}.as_f64());
                   break;
               }
               lines->push_back("called host fuzzing-support." + name + "(" + text + ") =>");
             });
  }
  return host;
}

// NaN signs are each engine's own choice.
std::string without_nan_sign(std::string line) {
  // Erasing the minus turns "-nan" into "nan", so each round removes one match and a line with
  // several results is cleaned throughout.
  for (auto at = line.find("-nan"); at != std::string::npos; at = line.find("-nan"))
    line.erase(at, 1);
  return line;
}

TEST(WasmFuzz, RandomModulesRunAsInTheReferenceInterpreter) {
  std::size_t compared = 0;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<std::uint8_t> bytes = fuzz_module(seed);
    ASSERT_FALSE(bytes.empty());
    wasm::Engine engine;
    auto module = engine.compile(bytes);
    ASSERT_TRUE(module.ok()) << module.error().text();
    std::vector<std::string> ours;
    // Instantiation may already log through a start function, so ours has to exist beforehand.
    // Being declared before instance, it is also destroyed after it.
    auto instance = wasm::instantiate(engine, *module, logging(&ours));
    ASSERT_TRUE(instance.ok()) << instance.error().text();
    for (const wasm::Export& e : (*module)->exports) {
      // The interpreter's --run-all-exports also calls only functions without parameters; a
      // different choice here would break the line count below.
      if (e.kind != wasm::ExternKind::Func || !(*module)->func_type(e.index).params.empty())
        continue;
      // The call finishes before its line is appended, so values logged during it stand ahead of
      // its result, in the interpreter's order. All exports share one instance, so changes to
      // memory and globals carry over to later calls.
      ours.push_back(interp_line(**instance, e.name));
    }
    const std::vector<std::string> reference = [&] {
      TempFolder folder("wasm-fuzz-ref");
      const auto file = folder.write_bytes("fuzz.wasm", bytes);
      std::istringstream in(run_build_machine_tool({VELMOR_WASM_INTERP, "--run-all-exports",
                                                    "--dummy-import-func", tool_path(file)})
                                .output);
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines;
    }();
    // Equal sizes are asserted, not just expected, because the loop indexes both vectors.
    ASSERT_EQ(ours.size(), reference.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(without_nan_sign(ours[i]), without_nan_sign(reference_form(reference[i])));
    }
    compared += ours.size();
  }
  // Guards against a run that passes by comparing next to nothing: 40 seeds must give more than
  // 200 lines, over five a seed on average.
  EXPECT_GT(compared, 200U);
}

}  // namespace
}  // namespace velmor::test
