// One plug-in node's running module: its instance with the host functions its node.toml allows,
// its host state and the four exports the host calls, and the one call protocol over them (a JSON
// message in through `velmor_alloc`, the answer out through the packed result and `velmor_free`,
// under the call's time limits).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "manifest/manifest.hpp"
#include "node_host/node_host_state.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/wasm_engine.hpp"

namespace velmor::node_host {

// The node interface versions this host runs.
inline constexpr std::int32_t kNodeAbiNewest = 2;
// How long a call may run, as the messages say it.
inline constexpr int kNodeCallMs = 2000;
// How long after a call's start its file and connection operations give up.
inline constexpr std::chrono::milliseconds kNodeIoBudget{1900};

struct NodeInstance {
  // The host state lives on the heap, so the instance's pointer to it stays put.
  std::unique_ptr<NodeHostState> state;
  std::unique_ptr<wasm::Instance> instance;
  wasm::ExportFunc alloc;
  wasm::ExportFunc free;
  wasm::ExportFunc configure;
  wasm::ExportFunc run;
};

// Refuses a module that imports a capability function of `velmor` its node.toml does not
// declare; `node` is the folder as messages show it.
Status check_declared_imports(const wasm::Module& module, const Capabilities& capabilities,
                              std::string_view node);

// Offers the host functions of the declared capabilities. Every node gets the ones that need no
// declaration from link_node_imports.
Status link_capability_imports(wasm::HostFunctions& host, const Capabilities& capabilities);

// Makes the instance of a node of this type: the type's module (loaded on first demand), the
// import check, a fresh host state, a 1 GiB memory limit, the start function and interface check
// under a deadline of 200 clock ticks, and the four exports.
Result<std::unique_ptr<NodeInstance>> instantiate_node(const PluginNodeType& type);

enum class NodeCallKind { Configure, Run };

// One call into the node held in `slot`, made first when the slot is empty: `message` in, the
// value of the answer's `ok` out. An `err` answer keeps the instance; a trap, an answer outside
// the memory or one that is not JSON (the fault path) and an answer without `ok` or `err` drop
// it, so the next call starts a new one.
Result<nlohmann::json> call_node_export(const PluginNodeType& type,
                                        std::unique_ptr<NodeInstance>& slot, NodeCallKind kind,
                                        std::string_view message);

// A panic text as one line: its trimmed non-empty lines joined by "; ", with a first line
// "panicked at {location}:" put at the end as " (at {location})".
std::string panic_summary(std::string_view text);

}  // namespace velmor::node_host
