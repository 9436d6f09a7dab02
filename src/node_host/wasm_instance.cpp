// Instantiation and calls: linking imports, memory held as reserved address space that grows in
// place, tables, globals and segments, and the boundary between host values and guest slots.

#include <algorithm>
#include <cstring>

#include "node_host/wasm_engine.hpp"
#include "os/memory.hpp"

namespace velmor::wasm {

namespace {

// The slot limit and the frame limit are reached independently. Calls that each move the frame
// start up by 21 slots or more use up the 1,048,576 slots before 50,000 frames, and smaller steps
// use up the frames first. Either way execute ends with StackExhausted.
constexpr std::size_t kStackSlots = 1U << 20U;  // 8 MB of value slots per instance
constexpr std::size_t kMaxFrames = 50'000;      // call depth

std::string quoted_import(const Import& imp) {
  return "`" + imp.module + "`.`" + imp.name + "`";
}

// A 32-bit value occupies a 64-bit slot with its upper half zero. An I32 of -1 that arrives
// sign-extended as 0xffffffffffffffff is stored as 0x00000000ffffffff.
std::uint64_t normalise(const Value& v) {
  if (v.type == ValType::I32 || v.type == ValType::F32) return v.bits & 0xffffffffU;
  return v.bits;
}

}  // namespace

// These accessors ask the instance each time instead of keeping a copy, so a host function that
// reads the size again after the memory has grown gets the new size.
std::uint8_t* HostCall::memory_base() const {
  return instance_.memory_base();
}
std::uint64_t HostCall::memory_size() const {
  return instance_.memory_size();
}
void* HostCall::host_state() const {
  return instance_.host_state();
}

// The base stays null when the module has no memory or when instantiation failed before the
// reservation. The release covers the whole reserved range, not just the part made accessible so
// far.
Instance::~Instance() {
  if (memory_.base != nullptr) os::release_address_space(memory_.base, memory_.reserved);
}

// Gives the raw slot bits of an initialiser. GlobalGet reads globals_ and RefFunc takes an address
// in funcs_, so both must already hold the entry when this runs. A null reference is 0, which is
// what the interpreter tests for, and a function reference is the address of its FuncInst.
Result<std::uint64_t> Instance::eval(const ConstExpr& e) const {
  switch (e.op) {
    case ConstExpr::Op::Const:
      return e.value;
    case ConstExpr::Op::GlobalGet:
      return globals_[e.value];
    case ConstExpr::Op::RefNull:
      return std::uint64_t{0};
    case ConstExpr::Op::RefFunc:
      return reinterpret_cast<std::uint64_t>(&funcs_[e.value]);
  }
  return Error("unknown constant expression");
}

// Returns the page count from before the growth, or -1 with the memory unchanged. The base address
// does not move, which lets the interpreter keep its pointer to the memory across a growth.
std::int32_t Instance::grow_memory(std::uint64_t pages) {
  const std::uint64_t old_pages = memory_.size / kPageSize;
  if (pages == 0) return static_cast<std::int32_t>(old_pages);
  // Since the current size is at most max_pages, the subtraction cannot wrap, whereas adding a
  // huge page count to old_pages could. With 3 pages in use and a maximum of 10, a request for 7
  // passes and one for 8 fails.
  if (pages > memory_.max_pages - old_pages) return -1;
  const std::uint64_t new_size = (old_pages + pages) * kPageSize;
  // The size is raised only after the new range has become accessible, because the bounds checks
  // trust it.
  if (!os::make_accessible(memory_.base + memory_.size, new_size - memory_.size)) return -1;
  memory_.size = new_size;
  return static_cast<std::int32_t>(old_pages);
}

// Turns the interpreter's code into the kind and text a caller sees. For HostAbort the text is the
// one execute left in abort_message_, so it has to be read before another call can replace it.
Trap Instance::make_trap(detail::TrapCode code) const {
  using detail::TrapCode;
  switch (code) {
    case TrapCode::Interrupted:
      return {TrapKind::Interrupted, "interrupted: the call ran past its deadline"};
    case TrapCode::HostAbort:
      return {TrapKind::HostAbort, abort_message_};
    case TrapCode::Unreachable:
      return {TrapKind::Fault, "unreachable executed"};
    case TrapCode::MemoryBounds:
      return {TrapKind::Fault, "out of bounds memory access"};
    case TrapCode::TableBounds:
      return {TrapKind::Fault, "out of bounds table access"};
    case TrapCode::DivideByZero:
      return {TrapKind::Fault, "integer divide by zero"};
    case TrapCode::IntegerOverflow:
      return {TrapKind::Fault, "integer overflow"};
    case TrapCode::InvalidConversion:
      return {TrapKind::Fault, "invalid conversion to integer"};
    case TrapCode::UndefinedElement:
      return {TrapKind::Fault, "undefined element"};
    case TrapCode::UninitializedElement:
      return {TrapKind::Fault, "uninitialized element"};
    case TrapCode::IndirectCallType:
      return {TrapKind::Fault, "indirect call type mismatch"};
    case TrapCode::StackExhausted:
      return {TrapKind::Fault, "call stack exhausted"};
    case TrapCode::None:
      break;
  }
  return {TrapKind::Fault, "trap"};
}

// An export of another kind under the same name counts as not found. The index in the result
// refers to funcs_, where imported functions come before the module's own.
std::optional<ExportFunc> Instance::find_func(const std::string& name) const {
  const auto it = module_->export_index.find(name);
  if (it == module_->export_index.end()) return std::nullopt;
  const Export& e = module_->exports[it->second];
  if (e.kind != ExternKind::Func) return std::nullopt;
  return ExportFunc{e.index};
}

// Compares the whole signature once at lookup, so a mismatch is reported with both types in the
// message.
Result<ExportFunc> Instance::find_func(const std::string& name, const FuncType& expected) const {
  const auto f = find_func(name);
  if (!f) return Error("the module does not export a function `" + name + "`");
  const FuncType& actual = *funcs_[f->index].type;
  if (!(actual == expected)) {
    return Error("the export `" + name + "` has the type " + actual.text() + ", not " +
                 expected.text());
  }
  return *f;
}

bool Instance::exports_memory(const std::string& name) const {
  const auto it = module_->export_index.find(name);
  return it != module_->export_index.end() &&
         module_->exports[it->second].kind == ExternKind::Memory;
}

// Runs one exported function. Wrong arguments come back as a Fault trap before any guest code
// runs, and results are filled in only when the run ends without a trap. An index outside funcs_
// makes at() throw instead.
CallResult Instance::call(ExportFunc f, std::span<const Value> args) {
  CallResult out;
  const FuncType& type = *funcs_.at(f.index).type;
  // Each run starts at the bottom of the one stack_ and frames_ pair, so a nested call from a host
  // function would overwrite the slots and frames of the call still in progress.
  if (running_) {
    out.trap = Trap{TrapKind::Fault, "the instance is already running a call"};
    return out;
  }
  if (args.size() != type.params.size()) {
    out.trap = Trap{TrapKind::Fault, "the call gives " + std::to_string(args.size()) +
                                         " arguments for " + type.text()};
    return out;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].type != type.params[i]) {
      out.trap =
          Trap{TrapKind::Fault, "argument " + std::to_string(i) + " is " + type_name(args[i].type) +
                                    ", the function takes " + type.text()};
      return out;
    }
    // A function reference is a raw address that an indirect call later dereferences, so one that
    // does not belong to this instance must not get into a slot.
    if (args[i].type == ValType::FuncRef && !is_own_funcref(args[i].bits)) {
      out.trap = Trap{TrapKind::Fault,
                      "argument " + std::to_string(i) + " is not a function of this instance"};
      return out;
    }
  }
  // The stacks are made on the first call and kept for later ones. They are left uninitialised,
  // which works because execute zeroes the non-parameter locals of each function it enters.
  if (!stack_) {
    stack_ = std::make_unique_for_overwrite<std::uint64_t[]>(kStackSlots);
    stack_slots_ = kStackSlots;
    frames_ = std::make_unique_for_overwrite<detail::CallFrame[]>(kMaxFrames);
    frame_count_ = kMaxFrames;
  }
  // execute reads the arguments from this buffer and writes the results back to its start, so it
  // needs room for the larger set. One parameter and three results take three slots.
  const std::size_t slots = std::max(args.size(), type.results.size());
  std::vector<std::uint64_t> buffer(slots);
  for (std::size_t i = 0; i < args.size(); ++i) buffer[i] = normalise(args[i]);
  running_ = true;
  const detail::TrapCode code = detail::execute(this, f.index, buffer.data());
  running_ = false;
  if (code != detail::TrapCode::None) {
    out.trap = make_trap(code);
    return out;
  }
  for (std::size_t i = 0; i < type.results.size(); ++i) {
    out.results.push_back(Value{type.results[i], buffer[i]});
  }
  return out;
}

// Builds the instance in dependency order: functions, memory, tables, globals, segments, then the
// start function. Any failure returns early, and the unique_ptr then destroys the partly built
// instance along with its reserved memory.
Result<std::unique_ptr<Instance>> instantiate(const Engine& engine,
                                              std::shared_ptr<const Module> module_ptr,
                                              const HostFunctions& host,
                                              const InstanceOptions& options) {
  const Module& m = *module_ptr;
  // The reference m is taken before this line because module_ptr is given away here.
  std::unique_ptr<Instance> inst(new Instance(engine, std::move(module_ptr)));
  inst->host_state_ = options.host_state;

  // Imports: host functions only.
  inst->funcs_.reserve(m.func_types.size());
  // Both reserves are needed for correctness. FuncInst entries point into host_funcs_, and
  // function references are addresses in funcs_, so a reallocation during the pushes below would
  // leave them dangling.
  inst->host_funcs_.reserve(m.imported_funcs);
  for (const Import& imp : m.imports) {
    if (imp.kind != ExternKind::Func) {
      return Error("the module imports " + std::string(extern_kind_name(imp.kind)) + " " +
                   quoted_import(imp) + "; this host gives only functions");
    }
    const HostFunc* f = host.find(imp.module, imp.name);
    if (f == nullptr) return Error("unknown import " + quoted_import(imp));
    const FuncType& wanted = m.types[imp.type_index];
    if (!(f->type == wanted)) {
      return Error("the import " + quoted_import(imp) + " has the type " + wanted.text() +
                   ", the host gives " + f->type.text());
    }
    inst->host_funcs_.push_back(*f);
    // A null code pointer marks a host function, and execute branches on it at every call. The
    // type id lets an indirect call compare signatures as plain numbers.
    inst->funcs_.push_back(
        {m.type_ids[imp.type_index], &m.types[imp.type_index], nullptr, &inst->host_funcs_.back()});
  }
  // The module's own functions follow the imports in the index space. With 2 imports, the first
  // defined function has index 2.
  for (std::size_t i = 0; i < m.functions.size(); ++i) {
    const std::uint32_t t = m.func_types[m.imported_funcs + i];
    inst->funcs_.push_back({m.type_ids[t], &m.types[t], &m.functions[i], nullptr});
  }

  // Memory: address space for the largest size it may reach, made usable as it grows.
  if (!m.memories.empty()) {
    const Limits& lim = m.memories[0];
    // The division rounds down to whole pages, so with 64 KiB pages a limit of 100,000 bytes
    // allows 1 page.
    const std::uint64_t limit_pages = std::min(options.memory_limit / kPageSize, kMaxPages);
    const std::uint64_t max_pages = std::min(lim.has_max ? lim.max : kMaxPages, limit_pages);
    if (lim.min > max_pages) {
      return Error("the module's memory starts at " + std::to_string(lim.min) +
                   " pages, more than the limit of " + std::to_string(limit_pages) + " pages");
    }
    detail::MemoryInst& mem = inst->memory_;
    mem.max_pages = max_pages;
    // At least one page is reserved even when the maximum is 0 pages, so the request is not for
    // zero bytes.
    mem.reserved = std::max<std::uint64_t>(max_pages * kPageSize, kPageSize);
    void* p = os::reserve_address_space(mem.reserved);
    if (p == nullptr) {
      return Error("could not reserve " + std::to_string(mem.reserved) +
                   " bytes of address space for the module's memory");
    }
    // The base is stored before the first growth, so the destructor releases the range if that
    // growth fails.
    mem.base = static_cast<std::uint8_t*>(p);
    if (inst->grow_memory(lim.min) < 0) {
      return Error("could not make the module's memory of " + std::to_string(lim.min) + " pages");
    }
  }

  for (const TableType& t : m.tables) {
    detail::TableInst table;
    table.type = t.element;
    table.elements.assign(t.limits.min, 0);
    table.max = t.limits.has_max ? t.limits.max : 0xffffffffU;
    inst->tables_.push_back(std::move(table));
  }

  // Values are appended one by one, so an initialiser can read a global that stands before it.
  for (const Global& g : m.globals) {
    VELMOR_TRY_ASSIGN(const std::uint64_t v, inst->eval(g.init));
    inst->globals_.push_back(v);
  }

  inst->elements_.resize(m.elements.size());
  for (std::size_t i = 0; i < m.elements.size(); ++i) {
    for (const ConstExpr& e : m.elements[i].items) {
      VELMOR_TRY_ASSIGN(const std::uint64_t v, inst->eval(e));
      inst->elements_[i].push_back(v);
    }
  }
  inst->data_dropped_.assign(m.data.size(), false);

  // Active segments, in order; one that does not fit stops instantiation.
  for (std::size_t i = 0; i < m.elements.size(); ++i) {
    const ElementSegment& seg = m.elements[i];
    if (seg.mode == ElementSegment::Mode::Active) {
      VELMOR_TRY_ASSIGN(const std::uint64_t offset, inst->eval(seg.offset));
      const auto at = static_cast<std::uint32_t>(offset);
      std::vector<std::uint64_t>& table = inst->tables_[seg.table].elements;
      const std::vector<std::uint64_t>& items = inst->elements_[i];
      // The sum is made in 64 bits. An offset of 0xffffffff with 2 items gives 4,294,967,297 and
      // is refused, where a 32-bit sum would wrap to 1.
      if (static_cast<std::uint64_t>(at) + items.size() > table.size()) {
        return Error("element segment " + std::to_string(i) + " does not fit in its table");
      }
      std::copy(items.begin(), items.end(), table.begin() + at);
    }
    // Active segments are used up once copied, and declarative ones hold nothing for table.init,
    // so both end up empty. Only passive segments keep their items for the running code.
    if (seg.mode != ElementSegment::Mode::Passive) inst->elements_[i].clear();
  }
  for (std::size_t i = 0; i < m.data.size(); ++i) {
    const DataSegment& seg = m.data[i];
    if (!seg.active) continue;
    VELMOR_TRY_ASSIGN(const std::uint64_t offset, inst->eval(seg.offset));
    const auto at = static_cast<std::uint32_t>(offset);
    if (static_cast<std::uint64_t>(at) + seg.size > inst->memory_.size) {
      return Error("data segment " + std::to_string(i) + " does not fit in memory");
    }
    // The size test keeps memcpy away from a null base when an empty segment belongs to a module
    // without memory.
    if (seg.size > 0) std::memcpy(inst->memory_.base + at, m.bytes.data() + seg.begin, seg.size);
    inst->data_dropped_[i] = true;
  }

  if (m.has_start) {
    // The deadline must be set first because execute reads it once, at its start.
    inst->set_epoch_deadline(options.epoch_deadline);
    const CallResult r = inst->call(ExportFunc{m.start}, {});
    if (!r.ok()) return Error("the start function trapped: " + r.trap->message);
  }
  return inst;
}

}  // namespace velmor::wasm
