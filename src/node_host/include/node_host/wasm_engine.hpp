// Our WebAssembly engine: compile a module once, instantiate it with host functions and a memory
// limit, and call its exports under an epoch deadline.
//
//   Engine engine;
//   auto module = engine.compile(bytes);                 // a module, or why it is refused
//   HostFunctions host;
//   host.add("env", "log", {{ValType::I32}, {}}, [](HostCall& call, const std::uint64_t* args,
//                                                   std::uint64_t* results) { ... });
//   auto instance = instantiate(engine, *module, host, {.memory_limit = 1 << 30});
//   instance->set_epoch_deadline(200);
//   CallResult r = instance->call(*instance->find_func("run", type), {Value::i32(1)});
//
// A call ends with its results or with a trap that says whether the deadline passed, a host
// function aborted, or the guest faulted. Host functions run on the calling thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "node_host/wasm_module.hpp"
#include "node_host/wasm_types.hpp"

namespace velmor::wasm {

// Whether this build has the compiler tier that runs functions as machine code (x86-64 builds).
bool native_code_available();

// The engine: it compiles modules and keeps the epoch counter that deadlines are measured in.
class Engine {
 public:
  Engine() = default;
  // An engine whose modules run only in the interpreter when `native_code` is false (the
  // machine code of the compiler tier is otherwise used wherever it takes a function).
  explicit Engine(bool native_code) : native_code_(native_code) {}
  Result<std::shared_ptr<const Module>> compile(std::span<const std::uint8_t> bytes) const {
    return compile_module(bytes, bounds_, native_code_);
  }
  std::uint64_t epoch() const { return epoch_.load(std::memory_order_relaxed); }
  void increment_epoch() { epoch_.fetch_add(1, std::memory_order_relaxed); }
  const std::atomic<std::uint64_t>& epoch_counter() const { return epoch_; }

 private:
  std::atomic<std::uint64_t> epoch_{0};
  ModuleBounds bounds_;
  bool native_code_ = true;
};

class Instance;

// What a host function sees of the call it serves: the caller's memory and host state, and a
// way to stop the guest.
class HostCall {
 public:
  explicit HostCall(Instance& instance) : instance_(instance) {}
  Instance& instance() { return instance_; }
  // The caller's linear memory; empty when it has none. Valid until the host function returns.
  std::uint8_t* memory_base() const;
  std::uint64_t memory_size() const;
  void* host_state() const;
  // Ends the guest's call with a host abort carrying this message.
  void abort(std::string message) {
    aborted_ = true;
    message_ = std::move(message);
  }
  bool aborted() const { return aborted_; }
  const std::string& abort_message() const { return message_; }

 private:
  Instance& instance_;
  bool aborted_ = false;
  std::string message_;
};

// A host function reads its arguments and writes its results as raw bits: i32 in the low 32
// bits, floats as their bit patterns.
using HostFn =
    std::function<void(HostCall& call, const std::uint64_t* args, std::uint64_t* results)>;

struct HostFunc {
  FuncType type;
  HostFn fn;
};

// The host functions offered to a module, by import module and name.
class HostFunctions {
 public:
  void add(std::string module, std::string name, FuncType type, HostFn fn) {
    funcs_[{std::move(module), std::move(name)}] = HostFunc{std::move(type), std::move(fn)};
  }
  const HostFunc* find(const std::string& module, const std::string& name) const {
    const auto it = funcs_.find({module, name});
    return it == funcs_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::pair<std::string, std::string>, HostFunc> funcs_;
};

enum class TrapKind {
  Interrupted,  // the epoch deadline passed
  HostAbort,    // a host function ended the call
  Fault,        // the guest trapped: unreachable, out of bounds, divide by zero, ...
};

struct Trap {
  TrapKind kind = TrapKind::Fault;
  std::string message;
};

// The end of a call: its results, or a trap.
struct CallResult {
  std::vector<Value> results;
  std::optional<Trap> trap;
  bool ok() const { return !trap.has_value(); }
};

struct InstanceOptions {
  // The largest size linear memory may grow to, in bytes (rounded down to whole pages); growing
  // past it answers -1. A larger declared maximum is lowered to it.
  std::uint64_t memory_limit = kMaxPages * kPageSize;
  void* host_state = nullptr;
  // The deadline of the start function, in epochs from now.
  std::uint64_t epoch_deadline = 200;
};

// An exported function found by name with the signature the host expects.
struct ExportFunc {
  std::uint32_t index = 0;
};

namespace detail {

struct FuncInst {
  std::uint32_t type_id = 0;
  const FuncType* type = nullptr;
  const FunctionCode* code = nullptr;  // null for host functions
  const HostFunc* host = nullptr;
};

struct TableInst {
  ValType type = ValType::FuncRef;
  std::vector<std::uint64_t> elements;
  std::uint64_t max = 0;
};

struct MemoryInst {
  std::uint8_t* base = nullptr;
  std::uint64_t size = 0;       // bytes
  std::uint64_t max_pages = 0;  // the declared maximum, lowered to the limit
  std::uint64_t reserved = 0;   // bytes of address space held for growth
};

// Written whole when a call is entered, before it is read; left uninitialised until then, so that
// an instance's frames cost nothing until a call goes that deep.
struct CallFrame {
  const Instr* return_pc;
  std::uint64_t* fp;
  const FunctionCode* code;
};

enum class TrapCode : std::uint8_t {
  None,
  Unreachable,
  MemoryBounds,
  TableBounds,
  DivideByZero,
  IntegerOverflow,
  InvalidConversion,
  UndefinedElement,
  UninitializedElement,
  IndirectCallType,
  StackExhausted,
  Interrupted,
  HostAbort,
};

// Runs function `func` with its arguments in `args`, which receives its results. With a null
// instance it only makes dispatch_table() ready.
TrapCode execute(Instance* instance, std::uint32_t func, std::uint64_t* args);

}  // namespace detail

class Instance {
 public:
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const Module& module() const { return *module_; }

  // The exported function of this name, if its signature is the expected one.
  Result<ExportFunc> find_func(const std::string& name, const FuncType& expected) const;
  // The exported function of this name, whatever its signature.
  std::optional<ExportFunc> find_func(const std::string& name) const;
  const FuncType& func_type(ExportFunc f) const { return *funcs_[f.index].type; }
  bool exports_memory(const std::string& name) const;

  // The deadline of every following call: this many epochs after the engine's current one.
  void set_epoch_deadline(std::uint64_t ticks) { deadline_ = engine_.epoch() + ticks; }

  CallResult call(ExportFunc f, std::span<const Value> args);

  // Whether bits are null or a function reference of this instance, the only funcref values a
  // guest may be handed.
  bool is_own_funcref(std::uint64_t bits) const {
    if (bits == 0) return true;
    const auto first = reinterpret_cast<std::uintptr_t>(funcs_.data());
    const auto end = first + funcs_.size() * sizeof(detail::FuncInst);
    return bits >= first && bits < end && (bits - first) % sizeof(detail::FuncInst) == 0;
  }

  std::uint8_t* memory_base() const { return memory_.base; }
  std::uint64_t memory_size() const { return memory_.size; }
  void* host_state() const { return host_state_; }
  void set_host_state(void* state) { host_state_ = state; }

 private:
  friend Result<std::unique_ptr<Instance>> instantiate(const Engine&, std::shared_ptr<const Module>,
                                                       const HostFunctions&,
                                                       const InstanceOptions&);
  friend detail::TrapCode detail::execute(Instance*, std::uint32_t, std::uint64_t*);
  Instance(const Engine& engine, std::shared_ptr<const Module> module)
      : engine_(engine), module_(std::move(module)) {}
  Result<std::uint64_t> eval(const ConstExpr& e) const;
  Trap make_trap(detail::TrapCode code) const;
  // Grows memory by `pages`; the old size in pages, or -1.
  std::int32_t grow_memory(std::uint64_t pages);

  const Engine& engine_;
  std::shared_ptr<const Module> module_;
  std::vector<HostFunc> host_funcs_;  // copies of the linked host functions, which funcs_ point at
  std::vector<detail::FuncInst> funcs_;
  std::vector<detail::TableInst> tables_;
  detail::MemoryInst memory_;
  std::vector<std::uint64_t> globals_;
  std::vector<std::vector<std::uint64_t>> elements_;  // resolved items; empty once dropped
  std::vector<bool> data_dropped_;
  std::uint64_t deadline_ = 0;
  void* host_state_ = nullptr;
  // The value slots and call frames, made on the first call and never cleared: the interpreter
  // writes a slot before it reads it (a call zeroes its locals), so the system only provides the
  // pages a call reaches. Zeroing them up front cost more than compiling a small node.
  std::unique_ptr<std::uint64_t[]> stack_;
  std::size_t stack_slots_ = 0;
  std::unique_ptr<detail::CallFrame[]> frames_;
  std::size_t frame_count_ = 0;
  std::string abort_message_;
  bool running_ = false;
};

// Makes an instance: links every import to a host function of the same module, name and type,
// sets up memory, tables, globals and segments, and runs the start function.
Result<std::unique_ptr<Instance>> instantiate(const Engine& engine,
                                              std::shared_ptr<const Module> module,
                                              const HostFunctions& host,
                                              const InstanceOptions& options = {});

}  // namespace velmor::wasm
