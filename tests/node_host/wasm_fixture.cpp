#include "node_host/wasm_fixture.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/temp_folder.hpp"

namespace velmor::test {

namespace {

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

std::vector<std::uint8_t> assemble(std::string_view wat, const std::vector<std::string>& options) {
  TempFolder folder("wat");
  const auto source = folder.write("module.wat", wat);
  const auto binary = folder / "module.wasm";
  std::string command = shell_quote(VELMOR_WAT2WASM);
  for (const std::string& o : options) command += " " + o;
  command += " " + shell_quote(source.string()) + " -o " + shell_quote(binary.string()) + " 2>" +
             shell_quote((folder / "errors.txt").string());
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "wat2wasm refused the module: " << folder.read("errors.txt").substr(0, 2000);
    return {};
  }
  const std::string bytes = folder.read("module.wasm");
  return {bytes.begin(), bytes.end()};
}

std::vector<std::string> reference_run(std::string_view wat) {
  return reference_run_binary(assemble(wat));
}

std::vector<std::string> reference_run_binary(const std::vector<std::uint8_t>& bytes) {
  TempFolder folder("wasm-interp");
  const auto binary = folder.write_bytes("module.wasm", bytes);
  const auto out = folder / "out.txt";
  const std::string command = shell_quote(VELMOR_WASM_INTERP) + " --run-all-exports " +
                              shell_quote(binary.string()) + " >" + shell_quote(out.string()) +
                              " 2>&1";
  static_cast<void>(std::system(command.c_str()));
  std::istringstream in(folder.read("out.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> node_run(const std::vector<std::uint8_t>& bytes) {
  TempFolder folder("wasm-node");
  const auto binary = folder.write_bytes("module.wasm", bytes);
  wasm::Engine engine;
  auto module = engine.compile(bytes);
  if (!module) {
    ADD_FAILURE() << module.error().text();
    return {};
  }
  std::string types;
  for (const wasm::Export& e : (*module)->exports) {
    if (e.kind != wasm::ExternKind::Func || !(*module)->func_type(e.index).params.empty()) continue;
    types += e.name;
    for (const wasm::ValType t : (*module)->func_type(e.index).results) {
      types += std::string(" ") + wasm::type_name(t);
    }
    types += "\n";
  }
  const auto types_file = folder.write("types.txt", types);
  const std::string command =
      shell_quote(VELMOR_NODE) + " " +
      shell_quote(std::string(VELMOR_SOURCE_DIR) + "/tests/node_host/run_exports.js") + " " +
      shell_quote(binary.string()) + " " + shell_quote(types_file.string()) + " >" +
      shell_quote((folder / "out.txt").string()) + " 2>&1";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "node failed: " << folder.read("out.txt");
  std::istringstream in(folder.read("out.txt"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trap_kind_form(const std::string& line) {
  const auto error = line.find("error: ");
  if (error == std::string::npos) return line;
  const std::string message = line.substr(error + 7);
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
  instance.set_epoch_deadline(1'000'000);
  return instance.call(*f, args);
}

std::string call_text(wasm::Instance& instance, const std::string& name,
                      const std::vector<wasm::Value>& args) {
  const wasm::CallResult r = call(instance, name, args);
  if (!r.ok()) return "trap: " + r.trap->message;
  if (r.results.size() != 1) return "results: " + std::to_string(r.results.size());
  return std::to_string(r.results[0].as_i32());
}

std::string interp_line(wasm::Instance& instance, const std::string& name) {
  const wasm::CallResult r = call(instance, name);
  std::string line = name + "() =>";
  if (!r.ok()) return line + " error: " + r.trap->message;
  for (std::size_t i = 0; i < r.results.size(); ++i) {
    const wasm::Value& v = r.results[i];
    char text[400];
    switch (v.type) {
      case wasm::ValType::I32:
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
    line += (i > 0 ? ", " : " ") + std::string(text);
  }
  return line;
}

std::string reference_form(const std::string& line) {
  const auto error = line.find("error: ");
  if (error == std::string::npos) return line;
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
