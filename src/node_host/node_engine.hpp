// The one WebAssembly engine of the process, under which every plug-in node module is compiled
// and run, and the clock that moves its epoch counter.
#pragma once

#include <memory>

#include "base/result.hpp"
#include "node_host/wasm_engine.hpp"

namespace velmor {

// Epochs between the start of a plug-in call and its deadline, and the clock's tick.
inline constexpr std::uint64_t kNodeCallEpochs = 200;
inline constexpr int kNodeClockTickMs = 10;
inline constexpr const char* kNodeClockThreadName = "velmor-node-clock";

// The process-wide engine. The first call makes it and starts the thread `velmor-node-clock`,
// which adds one to the engine's epoch every 10 ms for the life of the process; concurrent first
// callers wait for it. A process that never asks has no engine and no clock. When the system
// refuses the clock's thread there is no engine, for this call or any later one: the failure
// "spawning the node clock".
Result<std::shared_ptr<wasm::Engine>> node_engine();

}  // namespace velmor
