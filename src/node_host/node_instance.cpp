/*
 * Starts plug-in nodes and carries messages to them and their JSON answers back. instantiate_node
 * holds the module's imports against its declared capabilities, links the host functions, checks
 * the interface version and looks up the exports that call_node_export uses. That function takes
 * the instance out of the caller's slot, or makes one, and puts it back only after an answer that
 * is a proper envelope. After a fault the slot stays empty, so the next call starts from a fresh
 * instance. The epoch deadline is set before guest code is entered, because the node clock keeps
 * counting between calls.
 */
#include "node_host/node_instance.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "node_host/host_imports.hpp"
#include "node_host/node_engine.hpp"
#include "node_host/wire_messages.hpp"

namespace velmor::node_host {
namespace {

using wasm::FuncType;
using wasm::ValType;

// Ties an import to the node.toml text that declares it; the text is only quoted in the error,
// while declares makes the decision.
struct CapabilityImport {
  std::string_view name;
  std::string_view declaration;
};

// An import of module velmor that has no row here passes check_declared_imports without a test.
constexpr std::array<CapabilityImport, 9> kCapabilityImports = {{
    {"secret", "secrets = true"},
    {"tcp_open", "net = [\"tcp\"]"},
    {"tcp_send", "net = [\"tcp\"]"},
    {"tcp_recv", "net = [\"tcp\"]"},
    {"tcp_close", "net = [\"tcp\"]"},
    {"file_read", "files = \"write\""},
    {"file_list", "files = \"write\""},
    {"file_append", "files = \"write\""},
    {"file_remove", "files = \"write\""},
}};

// File names are reached by elimination, so a table row for another kind of capability needs its
// own branch before the last return.
bool declares(const Capabilities& capabilities, std::string_view name) {
  if (name == "secret") return capabilities.secrets;
  if (name.starts_with("tcp_")) {
    return std::find(capabilities.net.begin(), capabilities.net.end(), "tcp") !=
           capabilities.net.end();
  }
  return capabilities.files.has_value();
}

std::string module_display(const PluginNodeType& type) {
  return node_dir_display(type.folder()) + "/node.wasm";
}

Result<wasm::ExportFunc> node_export_func(const wasm::Instance& instance,
                                          const PluginNodeType& type, const std::string& name,
                                          const FuncType& signature) {
  // The lookup by name alone comes first to tell a missing export from one with the wrong
  // signature, which the typed lookup below reports.
  if (!instance.find_func(name)) {
    return Error(fmt::format("{} does not export `{}`", module_display(type), name));
  }
  return instance.find_func(name, signature);
}

// The failure of a call that trapped, ran out of memory bounds or answered something that is not
// JSON: an interruption first, then a panic the node reported, else the fault with its cause.
Error call_fault(const PluginNodeType& type, NodeHostState& state,
                 const std::optional<wasm::Trap>& trap, const std::string& cause) {
  const std::string node = node_dir_display(type.folder());
  if (trap && trap->kind == wasm::TrapKind::Interrupted) {
    return Error(fmt::format(
        "{} ran for longer than {} ms and was stopped. A node that loops over every pixel of a "
        "large picture can; one that never finishes is a bug.",
        node, kNodeCallMs));
  }
  if (state.panic_text) {
    const std::string summary = panic_summary(*state.panic_text);
    state.panic_text.reset();
    return Error(fmt::format("{} panicked: {}", node, summary));
  }
  return Error(fmt::format("{} stopped with a fault", node)).cause(cause);
}

}  // namespace

Status check_declared_imports(const wasm::Module& module, const Capabilities& capabilities,
                              std::string_view node) {
  for (const wasm::Import& import : module.imports) {
    if (import.module != "velmor") continue;
    for (const CapabilityImport& capability : kCapabilityImports) {
      // Moves on unless this row names the import and its capability is undeclared; the first such
      // import ends the whole check.
      if (import.name != capability.name || declares(capabilities, capability.name)) continue;
      return Error(fmt::format(
          "{} uses `{}`, which its node.toml does not declare. Add `{}` under [capabilities], so "
          "whoever installs it can see what it reaches.",
          node, import.name, capability.declaration));
    }
  }
  return ok();
}

Status link_capability_imports(wasm::HostFunctions& host, const Capabilities& capabilities) {
  link_host_imports(host, capabilities);
  return ok();
}

Result<std::unique_ptr<NodeInstance>> instantiate_node(const PluginNodeType& type) {
  VELMOR_TRY_ASSIGN(CompiledModule module, type.module());
  const std::string node = node_dir_display(type.folder());
  const Capabilities& capabilities = type.manifest().capabilities;
  // Comes before linking so that an undeclared capability fails with the line to add to node.toml,
  // not with the general message for a failed start.
  VELMOR_CHECK(check_declared_imports(*module, capabilities, node));

  auto made = std::make_unique<NodeInstance>();
  // The state is a heap object of its own because the options below carry its raw address, which
  // must hold while the NodeInstance pointer is handed around.
  made->state = std::make_unique<NodeHostState>(new_host_state(type.folder()));
  wasm::HostFunctions host;
  link_node_imports(host);
  VELMOR_CHECK(link_capability_imports(host, capabilities));

  wasm::InstanceOptions options;
  options.memory_limit = made->state->memory_limit;
  options.host_state = made->state.get();
  // Instantiation can already run guest code, the module's start function, so it needs a deadline
  // too: 200 epochs of 10 ms, about 2 seconds.
  options.epoch_deadline = kNodeCallEpochs;
  VELMOR_TRY_ASSIGN(const std::shared_ptr<wasm::Engine> engine, node_engine());
  auto instance = wasm::instantiate(*engine, module, host, options);
  if (!instance.ok()) {
    return Error(
        fmt::format("{} could not be started: {}. A node imports only what the SDK provides.", node,
                    instance.error().text()));
  }
  made->instance = std::move(instance).value();
  wasm::Instance& running = *made->instance;
  // Set anew so that time spent on instantiation does not count against the velmor_abi call.
  running.set_epoch_deadline(kNodeCallEpochs);

  // The version is read before the other exports are looked up, so a node built for another
  // interface is reported as that and not as lacking an export.
  auto abi = running.find_func("velmor_abi", FuncType{{}, {ValType::I32}});
  if (!abi.ok()) {
    return Error(fmt::format(
        "{} is not a node: it has no `velmor_abi`. Nodes are built with the velmor-node-sdk SDK.",
        module_display(type)));
  }
  wasm::CallResult version = running.call(*abi, {});
  if (!version.ok()) return Error(version.trap->message);
  const std::int32_t abi_version = version.results.at(0).as_i32();
  if (abi_version < 1 || abi_version > kNodeAbiNewest) {
    return Error(fmt::format(
        "{} was built for node interface {}, and this engine runs interfaces 1 to {}. `velmor "
        "node build {}` rebuilds it against this one.",
        node, abi_version, kNodeAbiNewest, node));
  }
  if (!running.exports_memory("memory")) return Error("a node exports its `memory`");

  // Both calls take the message's address and length and return the answer's address and length
  // packed into one i64.
  const FuncType call_type{{ValType::I32, ValType::I32}, {ValType::I64}};
  VELMOR_TRY_ASSIGN(made->alloc, node_export_func(running, type, "velmor_alloc",
                                                  FuncType{{ValType::I32}, {ValType::I32}}));
  VELMOR_TRY_ASSIGN(made->free, node_export_func(running, type, "velmor_free",
                                                 FuncType{{ValType::I32, ValType::I32}, {}}));
  VELMOR_TRY_ASSIGN(made->configure,
                    node_export_func(running, type, "velmor_configure", call_type));
  VELMOR_TRY_ASSIGN(made->run, node_export_func(running, type, "velmor_run", call_type));
  return made;
}

Result<nlohmann::json> call_node_export(const PluginNodeType& type,
                                        std::unique_ptr<NodeInstance>& slot, NodeCallKind kind,
                                        std::string_view message) {
  // Emptying the slot first means that each early return below leaves it empty, with the instance
  // destroyed; only the two moves back into the slot keep it.
  std::unique_ptr<NodeInstance> node = std::move(slot);
  if (!node) {
    VELMOR_TRY_ASSIGN(node, instantiate_node(type));
  }
  NodeHostState& state = *node->state;
  wasm::Instance& instance = *node->instance;
  // One deadline covers the allocation, the call and the release of the answer together; it is not
  // renewed between them.
  instance.set_epoch_deadline(kNodeCallEpochs);
  // Cleared so that call_fault cannot put an earlier call's panic on this one.
  state.panic_text.reset();
  state.io_deadline = std::chrono::steady_clock::now() + kNodeIoBudget;
  state.in_run = kind == NodeCallKind::Run;

  // Every failure from here to the parsed answer drops the instance.
  auto fault = [&](const std::optional<wasm::Trap>& trap, const std::string& cause) {
    return call_fault(type, state, trap, cause);
  };
  const auto length = static_cast<std::int32_t>(message.size());
  wasm::CallResult allocated = instance.call(node->alloc, {{wasm::Value::i32(length)}});
  if (!allocated.ok()) return fault(allocated.trap, allocated.trap->message);
  const std::int32_t ptr = allocated.results.at(0).as_i32();
  // The view is taken after velmor_alloc has run, since the allocation may have grown the memory.
  const GuestMemory buffer = guest_memory(instance);
  // The pointer comes from the guest, so it is tested before the host writes through it. The size
  // is compared with the room left after ptr, which avoids a sum that could wrap.
  if (ptr < 0 || static_cast<std::uint64_t>(ptr) > buffer.size ||
      message.size() > buffer.size - static_cast<std::uint64_t>(ptr)) {
    return fault(std::nullopt,
                 fmt::format("the buffer velmor_alloc gave for the message ({} bytes at {}) lies "
                             "outside the node's memory",
                             message.size(), ptr));
  }
  if (!message.empty()) std::memcpy(buffer.base + ptr, message.data(), message.size());

  const wasm::Value arguments[] = {wasm::Value::i32(ptr), wasm::Value::i32(length)};
  wasm::CallResult called =
      instance.call(kind == NodeCallKind::Run ? node->run : node->configure, arguments);
  if (!called.ok()) return fault(called.trap, called.trap->message);
  const auto packed = static_cast<std::uint64_t>(called.results.at(0).as_i64());
  // The high half is the address and the low half the size: 0x0000040000000010 means 16 bytes at
  // 1024.
  const std::uint64_t address = packed >> 32;
  const std::uint64_t size = packed & 0xffffffffu;
  // A fresh view, because the node may have grown its memory while it ran and the answer may lie
  // in the new part.
  const GuestMemory answered = guest_memory(instance);
  if (address > answered.size || size > answered.size - address) {
    return fault(
        std::nullopt,
        fmt::format("the node's answer ({} bytes at {}) lies outside its memory", size, address));
  }
  // The text is copied out before velmor_free, after which the guest's allocator may reuse those
  // bytes.
  const std::string text(reinterpret_cast<const char*>(answered.base + address), size);
  const wasm::Value released[] = {wasm::Value::i32(static_cast<std::int32_t>(address)),
                                  wasm::Value::i32(static_cast<std::int32_t>(size))};
  wasm::CallResult freed = instance.call(node->free, released);
  if (!freed.ok()) return fault(freed.trap, freed.trap->message);

  Result<nlohmann::json> parsed = parse_node_answer(text);
  // Text that does not parse counts as a fault, so a panic the node reported during the call is
  // named in its place.
  if (!parsed.ok()) return fault(std::nullopt, parsed.error().text());
  const nlohmann::json& answer = *parsed;
  if (answer.is_object()) {
    // A string `err` is a failure the node reported in good order, so its instance is kept for the
    // next call. An `err` of another type is left to open_answer_envelope.
    if (const auto* err = json_member(answer, "err"); err && err->is_string()) {
      slot = std::move(node);
      return Error(err->get<std::string>());
    }
  }
  Result<nlohmann::json> opened = open_answer_envelope(answer);
  // An answer without a valid envelope drops the instance, as a fault does.
  if (opened.ok()) slot = std::move(node);
  return opened;
}

// Puts a panic report on one line with its location last: "panicked at src/lib.rs:4:5:" followed
// by "index out of range" becomes "index out of range (at src/lib.rs:4:5)". Blank lines are left
// out.
std::string panic_summary(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further newline, find gives npos and min cuts it to the text's size; start then
    // moves past the end and the loop stops.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trim_ascii_space(text.substr(start, end - start));
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  constexpr std::string_view kPanickedAt = "panicked at ";
  // A location line with nothing after it is returned as it stands, since there would be no
  // message to put before the location.
  if (lines.size() >= 2 && lines[0].starts_with(kPanickedAt)) {
    std::string location = lines[0].substr(kPanickedAt.size());
    while (!location.empty() && location.back() == ':') location.pop_back();
    const std::vector<std::string> rest(lines.begin() + 1, lines.end());
    return fmt::format("{} (at {})", join_texts(rest, "; "), location);
  }
  return join_texts(lines, "; ");
}

}  // namespace velmor::node_host
