/*
 * Assembles WebAssembly text, runs modules in the engine under test, in wabt's interpreter and in
 * node, and turns the outcomes into text lines that can be compared. The assemble function feeds
 * both load and reference_run, while call_text and interp_line format what call returns. Since
 * engines word their traps differently, reference_form and trap_kind_form bring such lines to a
 * shared wording. Failures in assemble, load and call are reported with ADD_FAILURE, which lets
 * the test go on, so callers get an empty or null value and must check it before use.
 */
#include "node_host/wasm_fixture.hpp"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "support/build_machine_tool.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

std::vector<std::uint8_t> assemble(std::string_view wat, const std::vector<std::string>& options) {
  TempFolder folder("wat");
  const auto source = folder.write("module.wat", wat);
  const auto binary = folder / "module.wasm";
  // The command line ends up as the tool, the caller's options, the source, then -o and the
  // binary.
  std::vector<std::string> words{VELMOR_WAT2WASM};
  words.insert(words.end(), options.begin(), options.end());
  words.insert(words.end(), {tool_path(source), "-o", tool_path(binary)});
  const ToolRun run = run_build_machine_tool(words);
  if (!run.succeeded()) {
    ADD_FAILURE() << "wat2wasm refused the module: " << run.output.substr(0, 2000);
    return {};
  }
  const std::string bytes = folder.read("module.wasm");
  return {bytes.begin(), bytes.end()};
}

std::vector<std::string> reference_run(std::string_view wat) {
  return reference_run_binary(assemble(wat));
}

namespace {

// A newline at the end adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> tool_output_lines(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> reference_run_binary(const std::vector<std::uint8_t>& bytes) {
  TempFolder folder("wasm-interp");
  const auto binary = folder.write_bytes("module.wasm", bytes);
  // The exit status is not consulted here; callers judge the run by the lines it printed.
  return tool_output_lines(
      run_build_machine_tool({VELMOR_WASM_INTERP, "--run-all-exports", tool_path(binary)}).output);
}

std::vector<std::string> node_run(const std::vector<std::uint8_t>& bytes) {
  TempFolder folder("wasm-node");
  const auto binary = folder.write_bytes("module.wasm", bytes);
  // Our engine compiles the module only to read its exports and their types; node runs the same
  // bytes from the file.
  wasm::Engine engine;
  auto module = engine.compile(bytes);
  if (!module) {
    ADD_FAILURE() << module.error().text();
    return {};
  }
  // Each line holds an export's name and its result types, such as "f i32 i64", or just "f"
  // without results. A JavaScript number does not tell whether it came from an i32, an f32 or an
  // f64, so the types travel separately.
  std::string types;
  for (const wasm::Export& e : (*module)->exports) {
    // The kind must be tested first, because e.index is a function index only for function
    // exports.
    if (e.kind != wasm::ExternKind::Func || !(*module)->func_type(e.index).params.empty()) continue;
    types += e.name;
    for (const wasm::ValType t : (*module)->func_type(e.index).results) {
      types += std::string(" ") + wasm::type_name(t);
    }
    types += "\n";
  }
  const auto types_file = folder.write("types.txt", types);
  const ToolRun run = run_build_machine_tool(
      {VELMOR_NODE, std::string(VELMOR_SOURCE_DIR) + "/tests/node_host/run_exports.js",
       tool_path(binary), tool_path(types_file)});
  // Whatever node printed before failing is still returned, so a later comparison shows how far it
  // got.
  if (!run.succeeded()) ADD_FAILURE() << "node failed: " << run.output;
  return tool_output_lines(run.output);
}

// Reduces "f() => error: integer divide by zero" to "f() => trap: divide"; a line without "error:
// " comes back as it is.
std::string trap_kind_form(const std::string& line) {
  const auto error = line.find("error: ");
  if (error == std::string::npos) return line;
  const std::string message = line.substr(error + 7);
  // Matching is by substring and the first hit wins, so a new entry must not be contained in a
  // message of another kind. Several wordings share a kind: node reports the smallest integer
  // divided by -1 as "divide result unrepresentable", the test suite as "integer overflow", and
  // both become "numeric".
  static const std::pair<const char*, const char*> kKinds[] = {
      {"unreachable", "unreachable"},
      {"out of bounds memory access", "memory"},
      {"memory access out of bounds", "memory"},
      {"divide by zero", "divide"},
      {"remainder by zero", "divide"},
      {"integer overflow", "numeric"},
      {"invalid conversion to integer", "numeric"},
      {"divide result unrepresentable", "numeric"},
      {"float unrepresentable", "numeric"},
      {"undefined element", "table"},
      {"uninitialized element", "table"},
      {"indirect call type mismatch", "table"},
      {"out of bounds table access", "table"},
      {"table index is out of bounds", "table"},
      {"null function", "table"},
      {"signature mismatch", "table"},
      {"call stack exhausted", "stack"},
      {"Maximum call stack size exceeded", "stack"},
  };
  for (const auto& [words, kind] : kKinds) {
    if (message.find(words) != std::string::npos) return line.substr(0, error) + "trap: " + kind;
  }
  // An unlisted message keeps its wording, so engines that phrase it differently still compare
  // unequal.
  return line;
}

std::unique_ptr<wasm::Instance> load(const wasm::Engine& engine, std::string_view wat,
                                     const wasm::HostFunctions& host,
                                     const wasm::InstanceOptions& options) {
  const std::vector<std::uint8_t> bytes = assemble(wat);
  auto module = engine.compile(bytes);
  if (!module) {
    ADD_FAILURE() << "compile: " << module.error().text();
    return nullptr;
  }
  auto instance = wasm::instantiate(engine, *module, host, options);
  if (!instance) {
    ADD_FAILURE() << "instantiate: " << instance.error().text();
    return nullptr;
  }
  return std::move(instance).value();
}

std::string compile_error(const wasm::Engine& engine, const std::vector<std::uint8_t>& bytes) {
  auto module = engine.compile(bytes);
  return module ? "" : module.error().text();
}

wasm::CallResult call(wasm::Instance& instance, const std::string& name,
                      const std::vector<wasm::Value>& args) {
  const auto f = instance.find_func(name);
  if (!f) {
    ADD_FAILURE() << "no export " << name;
    return {};
  }
  // This replaces any deadline set earlier, so a test that needs a short one must use
  // instance.call directly.
  instance.set_epoch_deadline(1'000'000);
  return instance.call(*f, args);
}

std::string call_text(wasm::Instance& instance, const std::string& name,
                      const std::vector<wasm::Value>& args) {
  const wasm::CallResult r = call(instance, name, args);
  if (!r.ok()) return "trap: " + r.trap->message;
  // A result count other than one is spelled out, as in "results: 0". A single result is read as
  // i32 without a check of its type, so the export must return one.
  if (r.results.size() != 1) return "results: " + std::to_string(r.results.size());
  return std::to_string(r.results[0].as_i32());
}

std::string interp_line(wasm::Instance& instance, const std::string& name) {
  const wasm::CallResult r = call(instance, name);
  std::string line = name + "() =>";
  if (!r.ok()) return line + " error: " + r.trap->message;
  for (std::size_t i = 0; i < r.results.size(); ++i) {
    const wasm::Value& v = r.results[i];
    // The longest text fits: the largest double has 309 digits before the point under %f, and
    // sign, point, six decimals and prefix add only a few more.
    char text[400];
    switch (v.type) {
      case wasm::ValType::I32:
        // The cast keeps the low 32 bits, so an i32 of -1 prints as 4294967295.
        std::snprintf(text, sizeof text, "i32:%" PRIu32, static_cast<std::uint32_t>(v.bits));
        break;
      case wasm::ValType::I64:
        std::snprintf(text, sizeof text, "i64:%" PRIu64, v.bits);
        break;
      case wasm::ValType::F32:
        std::snprintf(text, sizeof text, "f32:%f", static_cast<double>(v.as_f32()));
        break;
      case wasm::ValType::F64:
        std::snprintf(text, sizeof text, "f64:%f", v.as_f64());
        break;
      default:
        std::snprintf(text, sizeof text, "ref");
        break;
    }
    // Results 5 and 7 extend "f() =>" first by " i32:5" and then by ", i64:7"; without results the
    // line ends at the arrow.
    line += (i > 0 ? ", " : " ") + std::string(text);
  }
  return line;
}

std::string reference_form(const std::string& line) {
  const auto error = line.find("error: ");
  if (error == std::string::npos) return line;
  // The search starts after "error: ", seven characters, so it cannot stop at that colon. A line
  // "f() => error: undefined table index: 9 >= 2" is cut before the second one and then renamed to
  // "f() => error: undefined element".
  const auto colon = line.find(':', error + 7);
  std::string out = colon == std::string::npos ? line : line.substr(0, colon);
  static const std::pair<const char*, const char*> kNames[] = {
      {"uninitialized table element", "uninitialized element"},
      {"undefined table index", "undefined element"},
      {"indirect call signature mismatch", "indirect call type mismatch"},
  };
  for (const auto& [theirs, ours] : kNames) {
    const auto at = out.find(theirs);
    if (at != std::string::npos) out.replace(at, std::string_view(theirs).size(), ours);
  }
  return out;
}

}  // namespace velmor::test
