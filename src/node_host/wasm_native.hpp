// The engine's compiler tier: x86-64 machine code for the functions whose translated code uses
// only integer arithmetic, globals, memory loads and stores, and branches (the pixel loops of a
// node). Everything else stays with the interpreter, which calls a compiled function as it would
// enter an interpreted one. Compiled code keeps the interpreter's guarantees: the same results, a
// trap wherever the interpreter traps (memory bounds checked on every access), and the epoch
// deadline checked at every loop back-edge.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "node_host/wasm_module.hpp"

namespace velmor::wasm::detail {

// What a compiled function is given: its frame (arguments in, results out at slot 0 on), the
// instance's memory and globals, and the deadline.
struct NativeContext {
  std::uint64_t* fp = nullptr;
  std::uint8_t* mem = nullptr;
  std::uint64_t mem_size = 0;
  std::uint64_t* globals = nullptr;
  const std::atomic<std::uint64_t>* epoch = nullptr;
  std::uint64_t deadline = 0;
};

// A compiled function: 0 when it returned; the TrapCode it stopped with; or kResumeAt plus the
// position of an instruction it does not take, from which the interpreter carries on the call
// with the frame as the machine code left it.
using NativeEntry = std::uint32_t (*)(NativeContext*);
constexpr std::uint32_t kResumeAt = 256;
constexpr std::size_t kMaxInstructions = 0xffffffffU - kResumeAt;

// Compiles what it can of `functions` into one block of machine code and sets their `native`
// entries; the block's owner, which must outlive the functions' use, or nullptr when nothing was
// compiled.
std::shared_ptr<const void> compile_native(std::vector<FunctionCode>& functions);

}  // namespace velmor::wasm::detail
