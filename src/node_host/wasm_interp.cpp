// The interpreter: threaded dispatch over translated code (each instruction holds the address of
// its handler), values in frame slots, frames on an explicit stack, the epoch checked at every
// function entry and loop head, and one compare per memory bounds check.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "node_host/wasm_engine.hpp"
#include "node_host/wasm_native.hpp"
#include "node_host/wasm_ops.hpp"

// Threaded dispatch takes the addresses of labels, which GCC and Clang offer beyond the standard.
#pragma GCC diagnostic ignored "-Wpedantic"
#if defined(__GNUC__) && !defined(__clang__)
// Each handler keeps its own jump to the next one instead of sharing merged tails, and the
// machine state stays in registers.
#pragma GCC optimize("no-gcse", "no-crossjumping")
#endif

namespace velmor::wasm::detail {

namespace {

// Only the low half of the slot is used. The bit cast keeps the exact pattern, including a NaN
// payload, where a numeric conversion would change the value.
float f32_of(std::uint64_t bits) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
}
double f64_of(std::uint64_t bits) {
  return std::bit_cast<double>(bits);
}
// Widening from 32 bits leaves the upper half of the slot zero, so 1.0f becomes
// 0x000000003f800000.
std::uint64_t bits_of(float v) {
  return std::bit_cast<std::uint32_t>(v);
}
std::uint64_t bits_of(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

// std::min does not give the WebAssembly result for NaN or signed zero. Adding the operands yields
// a NaN if either is one, and the sign test picks -0 from the pair +0 and -0, which compare equal.
template <typename F>
F wasm_min(F a, F b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  if (a == b) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}
// Mirrors wasm_min, except that the sign test picks +0 from a pair of zeros.
template <typename F>
F wasm_max(F a, F b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

// Whether a float truncates to a value of integer type I. The bounds are powers of two, exact in
// every float type.
template <typename I, typename F>
bool trunc_fits(F x) {
  // The digits exclude the sign bit, so hi is 2^31 for a signed 32-bit target and 2^32 for an
  // unsigned one. The largest integer itself may not be exact in F: 2147483647 rounds to 2^31 as a
  // float, which is why hi is an excluded bound.
  constexpr int digits = std::numeric_limits<I>::digits;  // 31, 32, 63 or 64
  const F hi = std::ldexp(F(1), digits);
  const F t = std::trunc(x);
  if constexpr (std::is_signed_v<I>) {
    // The comparison uses the truncated value, so as a double -2147483648.9 still fits a signed
    // 32-bit integer. NaN fails both comparisons.
    return t >= -hi && t < hi;
  } else {
    // An input of -0.9 truncates to -0, which compares equal to 0 and so fits, while -1 does not.
    return t >= F(0) && t < hi;
  }
}
// Converts without trapping. NaN gives 0 and values out of range go to the nearest limit, so 300e9
// becomes 4294967295 for an unsigned 32-bit target and -5 becomes 0. The range test comes before
// the cast because casting a value that does not fit is undefined in C++.
template <typename I, typename F>
I trunc_sat(F x) {
  if (std::isnan(x)) return 0;
  if (trunc_fits<I>(x)) return static_cast<I>(x);
  return x < 0 ? std::numeric_limits<I>::min() : std::numeric_limits<I>::max();
}

// Label addresses can be taken only inside the function that holds the labels, so execute stores
// its table here when called with a null instance, and dispatch_table picks it up.
const void* const* g_handlers = nullptr;

// Calls a host function with its arguments in the slots from `slots` on, where its results go
// too; false when it aborted, with its message in `abort_message`. Kept out of the dispatch loop,
// which may not hold anything with a destructor.
bool call_host(Instance& instance, const FuncInst& callee, std::uint64_t* slots,
               std::string* abort_message) {
  const FuncType& type = *callee.type;
  const std::size_t np = type.params.size();
  const std::size_t nr = type.results.size();
  // Arguments and results share the slots, so the arguments are copied out first when there
  // are both.
  std::uint64_t small[16];
  std::vector<std::uint64_t> large;
  const std::uint64_t* in = slots;
  if (np > 0 && nr > 0) {
    std::uint64_t* copy = small;
    // Up to 16 arguments are copied to the stack array, so the usual call allocates nothing.
    // Without the copy, a host function that writes its first result before reading its last
    // argument could destroy that argument.
    if (np > 16) {
      large.assign(slots, slots + np);
      copy = large.data();
    } else {
      std::copy(slots, slots + np, small);
    }
    in = copy;
  }
  HostCall call(instance);
  callee.host->fn(call, in, slots);
  // The abort is checked before the results, because after an abort the slots need not hold valid
  // ones.
  if (call.aborted()) {
    *abort_message = call.abort_message();
    return false;
  }
  for (std::size_t i = 0; i < nr; ++i) {
    // The host may leave anything in the upper half of a 32-bit result, so it is cleared to keep
    // the slot form the handlers use.
    if (type.results[i] == ValType::I32 || type.results[i] == ValType::F32) slots[i] &= 0xffffffffU;
    // A later indirect call would treat these bits as a FuncInst address, so a reference from
    // elsewhere is turned into an abort here.
    if (type.results[i] == ValType::FuncRef && !instance.is_own_funcref(slots[i])) {
      *abort_message = "the host function answered a function reference that is not the instance's";
      return false;
    }
  }
  return true;
}

}  // namespace

// Gives the translator the handler address for each operation. The first use runs execute with a
// null instance, which records the table and returns before touching any other argument.
const void* const* dispatch_table() {
  // Made once, even when modules are compiled on several threads at the same time.
  static const void* const* const table = [] {
    execute(nullptr, 0, nullptr);
    return g_handlers;
  }();
  return table;
}

#define VELMOR_HANDLER_ADDRESS(name) &&op_##name,
#define VELMOR_IMM_HANDLER_ADDRESS(name) &&op_##name##Imm,
// Each fused operation gives two entries, the register form and then the immediate form, so their
// numbers in Op must alternate the same way.
#define VELMOR_FUSED_HANDLER_ADDRESS(name) &&op_BrIf##name, &&op_BrIf##name##Imm,
#define NEXT()          \
  do {                  \
    ++pc;               \
    goto * pc->handler; \
  } while (0)
// The target is an index into the code of the current function, so code_base has to be switched
// whenever a call or return changes that function.
#define JUMP(target)           \
  do {                         \
    pc = code_base + (target); \
    goto * pc->handler;        \
  } while (0)
// The argument is the bare name of a TrapCode. The jump leaves the frames as they are, since
// nothing on the explicit stack needs unwinding.
#define TRAP(code)         \
  do {                     \
    trap = TrapCode::code; \
    goto trapped;          \
  } while (0)
// These readers choose how the same 64 bits are seen. A slot holding 0xffffffff reads as
// 4294967295 through U32 and as -1 through S32.
#define U32(s) static_cast<std::uint32_t>(fp[s])
#define S32(s) static_cast<std::int32_t>(static_cast<std::uint32_t>(fp[s]))
#define U64(s) (fp[s])
#define S64(s) static_cast<std::int64_t>(fp[s])
#define F32V(s) f32_of(fp[s])
#define F64V(s) f64_of(fp[s])

// Defines two handlers for one operation, with the second operand from slot c or from the
// instruction itself. Working on unsigned values makes overflow wrap as WebAssembly requires:
// 0xffffffff + 1 gives 0. A comparison ends up as 0 or 1 through the cast.
#define I32_BIN(name, expr)                             \
  op_##name : {                                         \
    const std::uint32_t x = U32(pc->b);                 \
    const std::uint32_t y = U32(pc->c);                 \
    fp[pc->a] = static_cast<std::uint32_t>(expr);       \
    NEXT();                                             \
  }                                                     \
  op_##name##Imm : {                                    \
    const std::uint32_t x = U32(pc->b);                 \
    const auto y = static_cast<std::uint32_t>(pc->imm); \
    fp[pc->a] = static_cast<std::uint32_t>(expr);       \
    NEXT();                                             \
  }
// For operations where the sign matters, such as ordered comparisons and arithmetic right shifts.
// The result goes through uint32_t before it reaches the slot, since widening a negative int32_t
// directly would fill the upper half with ones.
#define I32_SBIN(name, expr)                           \
  op_##name : {                                        \
    const std::int32_t x = S32(pc->b);                 \
    const std::int32_t y = S32(pc->c);                 \
    fp[pc->a] = static_cast<std::uint32_t>(expr);      \
    NEXT();                                            \
  }                                                    \
  op_##name##Imm : {                                   \
    const std::int32_t x = S32(pc->b);                 \
    const auto y = static_cast<std::int32_t>(pc->imm); \
    fp[pc->a] = static_cast<std::uint32_t>(expr);      \
    NEXT();                                            \
  }
#define I64_BIN(name, expr)                             \
  op_##name : {                                         \
    const std::uint64_t x = U64(pc->b);                 \
    const std::uint64_t y = U64(pc->c);                 \
    fp[pc->a] = static_cast<std::uint64_t>(expr);       \
    NEXT();                                             \
  }                                                     \
  op_##name##Imm : {                                    \
    const std::uint64_t x = U64(pc->b);                 \
    const auto y = static_cast<std::uint64_t>(pc->imm); \
    fp[pc->a] = static_cast<std::uint64_t>(expr);       \
    NEXT();                                             \
  }
#define I64_SBIN(name, expr)                           \
  op_##name : {                                        \
    const std::int64_t x = S64(pc->b);                 \
    const std::int64_t y = S64(pc->c);                 \
    fp[pc->a] = static_cast<std::uint64_t>(expr);      \
    NEXT();                                            \
  }                                                    \
  op_##name##Imm : {                                   \
    const std::int64_t x = S64(pc->b);                 \
    const auto y = static_cast<std::int64_t>(pc->imm); \
    fp[pc->a] = static_cast<std::uint64_t>(expr);      \
    NEXT();                                            \
  }
#define F32_BIN(name, expr)                        \
  op_##name : {                                    \
    const float x = F32V(pc->b);                   \
    const float y = F32V(pc->c);                   \
    fp[pc->a] = bits_of(static_cast<float>(expr)); \
    NEXT();                                        \
  }
// The result is an integer 0 or 1, not float bits, so a branch can test it directly.
#define F32_CMP(name, expr)       \
  op_##name : {                   \
    const float x = F32V(pc->b);  \
    const float y = F32V(pc->c);  \
    fp[pc->a] = (expr) ? 1U : 0U; \
    NEXT();                       \
  }
#define F64_BIN(name, expr)                         \
  op_##name : {                                     \
    const double x = F64V(pc->b);                   \
    const double y = F64V(pc->c);                   \
    fp[pc->a] = bits_of(static_cast<double>(expr)); \
    NEXT();                                         \
  }
#define F64_CMP(name, expr)       \
  op_##name : {                   \
    const double x = F64V(pc->b); \
    const double y = F64V(pc->c); \
    fp[pc->a] = (expr) ? 1U : 0U; \
    NEXT();                       \
  }
// A unary operation: x of the given C++ type read by `read`, result bits by `expr`.
#define UNARY(name, type, read, expr) \
  op_##name : {                       \
    const type x = read(pc->b);       \
    fp[pc->a] = (expr);               \
    NEXT();                           \
  }
// NaN has to be tested first, because trunc_fits rejects it too and it would then be reported as
// an overflow. The mask clears the sign extension of 32-bit targets: -1 widens to all ones and is
// stored as 0xffffffff.
#define TRUNC(name, itype, ftype, read, mask)                               \
  op_##name : {                                                             \
    const ftype x = read(pc->b);                                            \
    if (std::isnan(x)) TRAP(InvalidConversion);                             \
    if (!trunc_fits<itype>(x)) TRAP(IntegerOverflow);                       \
    fp[pc->a] = static_cast<std::uint64_t>(static_cast<itype>(x)) & (mask); \
    NEXT();                                                                 \
  }
#define TRUNC_SAT(name, itype, ftype, read, mask)                                   \
  op_##name : {                                                                     \
    fp[pc->a] = static_cast<std::uint64_t>(trunc_sat<itype>(read(pc->b))) & (mask); \
    NEXT();                                                                         \
  }
// The address is a 32-bit slot plus the constant offset, added in 64 bits so that 0xffffffff + 4
// does not wrap to 3. With 65,536 bytes of memory, a 4-byte load at 65,532 passes and one at
// 65,533 traps. The memcpy permits unaligned addresses.
#define LOAD(name, ctype, N, conv)                                             \
  op_##name : {                                                                \
    const std::uint64_t ea = static_cast<std::uint64_t>(U32(pc->b)) + pc->imm; \
    if (ea + (N) > mem_size) TRAP(MemoryBounds);                               \
    ctype v;                                                                   \
    std::memcpy(&v, mem + ea, N);                                              \
    fp[pc->a] = conv;                                                          \
    NEXT();                                                                    \
  }
// A store has no result, so field a holds the address slot and b the value slot. The bounds are
// tested before anything is written, and the cast keeps just the low N bytes of the value.
#define STORE(name, ctype, N)                                                  \
  op_##name : {                                                                \
    const std::uint64_t ea = static_cast<std::uint64_t>(U32(pc->a)) + pc->imm; \
    if (ea + (N) > mem_size) TRAP(MemoryBounds);                               \
    const auto v = static_cast<ctype>(fp[pc->b]);                              \
    std::memcpy(mem + ea, &v, N);                                              \
    NEXT();                                                                    \
  }

// A comparison and a br_if in one: jump to a when it holds; pad set means the jump goes back to a
// loop and checks the epoch first.
#define BRANCH_IF(cond)                                                                         \
  do {                                                                                          \
    if (cond) {                                                                                 \
      if (pc->pad != 0 && epoch.load(std::memory_order_relaxed) >= deadline) TRAP(Interrupted); \
      JUMP(pc->a);                                                                              \
    }                                                                                           \
    NEXT();                                                                                     \
  } while (0)
// The jump target takes field a, leaving b and c for the operands. The immediate form casts imm to
// the operand type, so a signed comparison sees a negative constant correctly.
#define FUSED(name, type, read, expr)          \
  op_BrIf##name : {                            \
    const type x = read(pc->b);                \
    const type y = read(pc->c);                \
    BRANCH_IF(expr);                           \
  }                                            \
  op_BrIf##name##Imm : {                       \
    const type x = read(pc->b);                \
    const auto y = static_cast<type>(pc->imm); \
    BRANCH_IF(expr);                           \
  }

// These are the masks for TRUNC and TRUNC_SAT: 32-bit targets need the upper half cleared, while
// for 64-bit targets the mask changes nothing.
constexpr std::uint64_t kLow32 = 0xffffffffU;
constexpr std::uint64_t kAll64 = ~std::uint64_t{0};

// Runs func with its arguments in args and leaves the results there on success. Guest calls do not
// recurse in C++: they push a CallFrame and move fp up the slot stack, so guest depth is limited
// by frames_ and stack_ rather than by the native stack.
TrapCode execute(Instance* inst, std::uint32_t func, std::uint64_t* args) {
  static const void* const kHandlers[] = {
      VELMOR_WASM_ALL_OPS(VELMOR_HANDLER_ADDRESS)
          VELMOR_WASM_IMM_BASE_OPS(VELMOR_IMM_HANDLER_ADDRESS)
              VELMOR_WASM_FUSED_BASE_OPS(VELMOR_FUSED_HANDLER_ADDRESS)};
  // This checks only the number of handlers. Their order must match the Op numbering as well,
  // which holds as long as both are built from the same lists in the same order.
  static_assert(sizeof kHandlers / sizeof kHandlers[0] == static_cast<std::size_t>(Op::Count));
  if (inst == nullptr) {
    g_handlers = kHandlers;
    return TrapCode::None;
  }

  TrapCode trap = TrapCode::None;
  const std::atomic<std::uint64_t>& epoch = inst->engine_.epoch_counter();
  // The deadline is fixed for the whole run, while the epoch behind the reference is loaded again
  // at each check and can be advanced from outside.
  const std::uint64_t deadline = inst->deadline_;
  FuncInst* const funcs = inst->funcs_.data();
  std::uint8_t* const mem = inst->memory_.base;
  // The size is a local copy to make bounds checks cheap, so it must be read again after anything
  // that can grow the memory. The base needs no such refresh because growth happens in place.
  std::uint64_t mem_size = inst->memory_.size;
  std::uint64_t* const globals = inst->globals_.data();
  std::uint64_t* const stack_base = inst->stack_.get();
  std::uint64_t* const stack_end = stack_base + inst->stack_slots_;
  CallFrame* const frames_begin = inst->frames_.get();
  CallFrame* const frames_end = frames_begin + inst->frame_count_;

  static const Instr kEntry{};  // where the outermost function "returns" to
  FuncInst* callee = &funcs[func];
  std::uint64_t* fp = stack_base;
  std::uint64_t* nfp = stack_base;
  // Saved now because callee is overwritten by every later call, while the code at done needs the
  // result count of the outermost function.
  const std::size_t nresults = callee->type->results.size();
  std::copy(args, args + callee->type->params.size(), stack_base);
  const Instr* pc = &kEntry;
  const Instr* code_base = nullptr;
  const FunctionCode* cur = nullptr;
  CallFrame* frame = frames_begin;
  // An exported function may itself be an import. It then runs without a frame, and host_call goes
  // straight to done.
  if (callee->code == nullptr) goto host_call;
  goto enter;

// Expects callee to be set and nfp to point at the arguments, which become the first slots of the
// new frame. The caller's return address, frame start and code are saved before they are replaced.
enter : {
  const FunctionCode* code = callee->code;
  // The whole frame is checked once here, so the handlers can use its slots without tests of their
  // own.
  if (frame == frames_end || nfp + code->frame_slots > stack_end) TRAP(StackExhausted);
  *frame++ = CallFrame{pc + 1, fp, cur};
  // Parameters already hold the arguments, and only the remaining locals are zeroed, as
  // WebAssembly requires. With params 2 and locals 5, slots 2 to 4 are cleared. Slots above the
  // locals keep whatever an earlier call left.
  std::fill(nfp + code->params, nfp + code->locals, std::uint64_t{0});
  fp = nfp;
  cur = code;
  code_base = code->code.data();
  pc = code_base;
  // Checking on entry stops endless recursion at the deadline even when the code contains no loop.
  if (epoch.load(std::memory_order_relaxed) >= deadline) TRAP(Interrupted);
  if (code->native == nullptr) goto * pc->handler;
  // Machine code runs the call (it calls nothing and cannot grow memory) and leaves the results
  // where op_Return would, or hands the rest of the call back at an instruction it does not take.
  NativeContext context{fp, mem, mem_size, globals, &epoch, deadline};
  // The return value has three meanings: 0 for finished, a value from kResumeAt up for an
  // instruction to continue at, and anything between for a TrapCode.
  const std::uint32_t stopped =
      reinterpret_cast<NativeEntry>(const_cast<void*>(code->native))(&context);
  // This test must come before the one for nonzero, or a resume point would be taken for a trap. A
  // return of kResumeAt + 7 continues in the interpreter at instruction 7 of the same frame.
  if (stopped >= kResumeAt) {
    pc = code_base + (stopped - kResumeAt);
    goto * pc->handler;
  }
  if (stopped != 0) {
    trap = static_cast<TrapCode>(stopped);
    goto trapped;
  }
  goto native_return;
}

host_call:
  // The arguments start at nfp and the results replace them there, which is where the caller's
  // code expects the results of any call.
  if (!call_host(*inst, *callee, nfp, &inst->abort_message_)) TRAP(HostAbort);
  // The host function may have grown the memory, and the old copy would make valid accesses trap.
  mem_size = inst->memory_.size;
  // No frame is pushed for a host function, so an empty frame stack means it was the outermost
  // call. Otherwise pc, fp and code_base are still the caller's, and execution goes on after the
  // call instruction.
  if (frame == frames_begin) goto done;
  NEXT();

op_Unreachable:
  TRAP(Unreachable);
op_Br:
  JUMP(pc->imm);
op_BrIf:
  if (U32(pc->a) != 0) JUMP(pc->imm);
  NEXT();
op_BrUnless:
  if (U32(pc->a) == 0) JUMP(pc->imm);
  NEXT();
op_BrTable : {
  // Field b is the index of the default entry, so with b = 3 the values 0 to 2 pick their own
  // targets and all others pick entry 3. The comparison is unsigned, which sends -1 to the default
  // too.
  const std::uint32_t i = std::min(U32(pc->a), pc->b);
  JUMP(cur->branch_tables[pc->imm + i]);
}
op_Return : {
  const std::uint32_t src = pc->a;
  const std::uint32_t n = pc->b;
  // The results move down to the start of the frame. Copying upwards from index 0 is right even
  // when the ranges overlap, because the source does not lie below the destination.
  for (std::uint32_t i = 0; i < n; ++i) fp[i] = fp[src + i];
}
native_return : {
  --frame;
  // The outermost frame was saved with a null code pointer, so this exit must come before
  // cur->code is read. Its results already lie at stack_base.
  if (frame == frames_begin) goto done;
  fp = frame->fp;
  cur = frame->code;
  pc = frame->return_pc;
  code_base = cur->code.data();
  mem_size = inst->memory_.size;
  goto * pc->handler;
}
op_Call : {
  callee = &funcs[pc->imm];
  // The frames overlap: the caller has put the arguments from slot a on, and they become the
  // callee's slots 0 and up without a copy. If fp is at slot 100 and a is 6, the callee's frame
  // starts at slot 106.
  nfp = fp + pc->a;
  if (callee->code == nullptr) goto host_call;
  goto enter;
}
op_CallIndirect : {
  const TableInst& table = inst->tables_[pc->c];
  const std::uint32_t i = U32(pc->b);
  // The order of the three checks matters. The index must be valid before the entry is read, the
  // entry must be non-null before its type is read, and the type must match before the callee
  // trusts the arguments in its slots.
  if (i >= table.elements.size()) TRAP(UndefinedElement);
  callee = reinterpret_cast<FuncInst*>(table.elements[i]);
  if (callee == nullptr) TRAP(UninitializedElement);
  if (callee->type_id != pc->imm) TRAP(IndirectCallType);
  nfp = fp + pc->a;
  if (callee->code == nullptr) goto host_call;
  goto enter;
}
// Reached when control falls into a loop from above. Backward jumps make the same check
// themselves, so each pass through a loop is checked once.
op_LoopCheck:
  if (epoch.load(std::memory_order_relaxed) >= deadline) TRAP(Interrupted);
  NEXT();
  // Jumps back to a loop check the epoch themselves and land just past the loop's own check.
op_BrLoop:
  if (epoch.load(std::memory_order_relaxed) >= deadline) TRAP(Interrupted);
  JUMP(pc->imm);
op_BrIfLoop:
  // The epoch is loaded only when the branch is taken, since leaving the loop cannot keep the call
  // running.
  if (U32(pc->a) != 0) {
    if (epoch.load(std::memory_order_relaxed) >= deadline) TRAP(Interrupted);
    JUMP(pc->imm);
  }
  NEXT();
// The comparison with zero has one operand, so c is unused and there is no immediate form.
op_BrIfI32Eqz:
  BRANCH_IF(U32(pc->b) == 0);
op_BrIfI64Eqz:
  BRANCH_IF(U64(pc->b) == 0);
  FUSED(I32Eq, std::uint32_t, U32, x == y)
  FUSED(I32Ne, std::uint32_t, U32, x != y)
  FUSED(I32LtS, std::int32_t, S32, x < y)
  FUSED(I32LtU, std::uint32_t, U32, x < y)
  FUSED(I32GtS, std::int32_t, S32, x > y)
  FUSED(I32GtU, std::uint32_t, U32, x > y)
  FUSED(I32LeS, std::int32_t, S32, x <= y)
  FUSED(I32LeU, std::uint32_t, U32, x <= y)
  FUSED(I32GeS, std::int32_t, S32, x >= y)
  FUSED(I32GeU, std::uint32_t, U32, x >= y)
  FUSED(I64Eq, std::uint64_t, U64, x == y)
  FUSED(I64Ne, std::uint64_t, U64, x != y)
  FUSED(I64LtS, std::int64_t, S64, x < y)
  FUSED(I64LtU, std::uint64_t, U64, x < y)
  FUSED(I64GtS, std::int64_t, S64, x > y)
  FUSED(I64GtU, std::uint64_t, U64, x > y)
  FUSED(I64LeS, std::int64_t, S64, x <= y)
  FUSED(I64LeU, std::uint64_t, U64, x <= y)
  FUSED(I64GeS, std::int64_t, S64, x >= y)
  FUSED(I64GeU, std::uint64_t, U64, x >= y)
op_Copy:
  fp[pc->a] = fp[pc->b];
  NEXT();
op_Const:
  fp[pc->a] = pc->imm;
  NEXT();
op_Select:
  // An operation with a result and three inputs needs a fourth slot number, so the condition's
  // slot is held in imm. Both values are already computed, and only one is copied.
  fp[pc->a] = U32(pc->imm) != 0 ? fp[pc->b] : fp[pc->c];
  NEXT();
op_GlobalGet:
  fp[pc->a] = globals[pc->imm];
  NEXT();
op_GlobalSet:
  globals[pc->imm] = fp[pc->a];
  NEXT();
op_MemorySize:
  fp[pc->a] = mem_size / kPageSize;
  NEXT();
op_MemoryGrow:
  // A failed growth returns -1, which the cast stores as 0xffffffff, the value WebAssembly code
  // tests for.
  fp[pc->a] = static_cast<std::uint32_t>(inst->grow_memory(U32(pc->b)));
  mem_size = inst->memory_.size;
  NEXT();
op_MemoryInit : {
  // The bulk operations find their operands in three consecutive slots from a on. They are 32-bit
  // values held in 64 bits, so the sums below cannot wrap.
  const std::uint64_t d = U32(pc->a);
  const std::uint64_t s = U32(pc->a + 1);
  const std::uint64_t n = U32(pc->a + 2);
  const DataSegment& seg = inst->module_->data[pc->imm];
  // A dropped segment counts as empty: a copy of 0 bytes from offset 0 still succeeds, and
  // anything longer traps.
  const std::uint64_t seg_size = inst->data_dropped_[pc->imm] ? 0 : seg.size;
  if (s + n > seg_size || d + n > mem_size) TRAP(MemoryBounds);
  if (n > 0) std::memcpy(mem + d, inst->module_->bytes.data() + seg.begin + s, n);
  NEXT();
}
op_DataDrop:
  // Only a flag is set, because the bytes belong to the module and not to this instance.
  inst->data_dropped_[pc->imm] = true;
  NEXT();
op_MemoryCopy : {
  const std::uint64_t d = U32(pc->a);
  const std::uint64_t s = U32(pc->a + 1);
  const std::uint64_t n = U32(pc->a + 2);
  // Both ranges are checked before a byte moves, so a trap leaves the memory as it was. The ranges
  // may overlap, hence memmove.
  if (s + n > mem_size || d + n > mem_size) TRAP(MemoryBounds);
  if (n > 0) std::memmove(mem + d, mem + s, n);
  NEXT();
}
op_MemoryFill : {
  const std::uint64_t d = U32(pc->a);
  // Only the low byte of the value is used, so 0x1ff fills with 0xff.
  const auto v = static_cast<std::uint8_t>(fp[pc->a + 1]);
  const std::uint64_t n = U32(pc->a + 2);
  if (d + n > mem_size) TRAP(MemoryBounds);
  if (n > 0) std::memset(mem + d, v, n);
  NEXT();
}
op_TableGet : {
  const TableInst& table = inst->tables_[pc->imm];
  const std::uint32_t i = U32(pc->b);
  if (i >= table.elements.size()) TRAP(TableBounds);
  fp[pc->a] = table.elements[i];
  NEXT();
}
op_TableSet : {
  TableInst& table = inst->tables_[pc->imm];
  const std::uint32_t i = U32(pc->a);
  if (i >= table.elements.size()) TRAP(TableBounds);
  table.elements[i] = fp[pc->b];
  NEXT();
}
op_TableSize:
  fp[pc->a] = inst->tables_[pc->imm].elements.size();
  NEXT();
op_TableGrow : {
  TableInst& table = inst->tables_[pc->imm];
  const std::uint64_t n = U32(pc->c);
  const std::uint64_t old = table.elements.size();
  // Besides the table's own maximum there is a fixed cap of 10,000,000 elements. A refusal is not
  // a trap: with 10 elements and a maximum of 12, growing by 3 stores 0xffffffff and leaves the
  // table unchanged.
  if (old + n > table.max || old + n > 10'000'000) {
    fp[pc->a] = kLow32;
  } else {
    table.elements.resize(old + n, fp[pc->b]);
    fp[pc->a] = old;
  }
  NEXT();
}
op_TableFill : {
  TableInst& table = inst->tables_[pc->imm];
  const std::uint64_t i = U32(pc->a);
  const std::uint64_t v = fp[pc->a + 1];
  const std::uint64_t n = U32(pc->a + 2);
  // An index equal to the size is allowed when n is 0, and the whole range is checked before the
  // first write.
  if (i + n > table.elements.size()) TRAP(TableBounds);
  std::fill_n(table.elements.begin() + static_cast<std::ptrdiff_t>(i), n, v);
  NEXT();
}
op_TableCopy : {
  std::vector<std::uint64_t>& dst = inst->tables_[pc->b].elements;
  const std::vector<std::uint64_t>& src = inst->tables_[pc->c].elements;
  const std::uint64_t d = U32(pc->a);
  const std::uint64_t s = U32(pc->a + 1);
  const std::uint64_t n = U32(pc->a + 2);
  if (s + n > src.size() || d + n > dst.size()) TRAP(TableBounds);
  // Source and destination can be the same table, so the move has to handle overlap. The test for
  // n avoids passing the null data pointer of an empty vector.
  if (n > 0) std::memmove(dst.data() + d, src.data() + s, n * sizeof(std::uint64_t));
  NEXT();
}
op_TableInit : {
  std::vector<std::uint64_t>& dst = inst->tables_[pc->b].elements;
  // The source is the instance's own list of evaluated references. It is empty after elem.drop,
  // and from the start for segments that are not passive, so any nonzero length then traps.
  const std::vector<std::uint64_t>& src = inst->elements_[pc->imm];
  const std::uint64_t d = U32(pc->a);
  const std::uint64_t s = U32(pc->a + 1);
  const std::uint64_t n = U32(pc->a + 2);
  if (s + n > src.size() || d + n > dst.size()) TRAP(TableBounds);
  if (n > 0) std::memmove(dst.data() + d, src.data() + s, n * sizeof(std::uint64_t));
  NEXT();
}
op_ElemDrop:
  inst->elements_[pc->imm].clear();
  NEXT();
op_RefIsNull:
  fp[pc->a] = fp[pc->b] == 0 ? 1U : 0U;
  NEXT();
op_RefFunc:
  // This is the same address Instance::eval gives for RefFunc, so references from initialisers and
  // from running code compare and call alike.
  fp[pc->a] = reinterpret_cast<std::uint64_t>(&funcs[pc->imm]);
  NEXT();

  I32_BIN(I32Add, x + y)
  I32_BIN(I32Sub, x - y)
  I32_BIN(I32Mul, x * y)
op_I32DivS : {
  const std::int32_t x = S32(pc->b);
  const std::int32_t y = S32(pc->c);
  if (y == 0) TRAP(DivideByZero);
  // The quotient would be 2147483648, one more than an int32_t can hold. In C++ that division is
  // undefined and can stop the process, so it has to trap before reaching the operator.
  if (x == std::numeric_limits<std::int32_t>::min() && y == -1) TRAP(IntegerOverflow);
  fp[pc->a] = static_cast<std::uint32_t>(x / y);
  NEXT();
}
op_I32DivU : {
  const std::uint32_t y = U32(pc->c);
  if (y == 0) TRAP(DivideByZero);
  fp[pc->a] = U32(pc->b) / y;
  NEXT();
}
op_I32RemS : {
  const std::int32_t x = S32(pc->b);
  const std::int32_t y = S32(pc->c);
  if (y == 0) TRAP(DivideByZero);
  // Any remainder by -1 is 0. It is answered without dividing because the minimum value % -1 is
  // undefined in C++, while WebAssembly defines the result as 0 with no trap.
  fp[pc->a] = y == -1 ? 0U : static_cast<std::uint32_t>(x % y);
  NEXT();
}
op_I32RemU : {
  const std::uint32_t y = U32(pc->c);
  if (y == 0) TRAP(DivideByZero);
  fp[pc->a] = U32(pc->b) % y;
  NEXT();
}
  // Shift and rotate counts in this group are taken modulo 32, so a shift by 33 moves by 1.
  // Without the mask, a C++ shift by 32 or more would be undefined.
  I32_BIN(I32And, x & y)
  I32_BIN(I32Or, x | y)
  I32_BIN(I32Xor, x ^ y)
  I32_BIN(I32Shl, x << (y & 31U))
  I32_SBIN(I32ShrS, x >> (y & 31))
  I32_BIN(I32ShrU, x >> (y & 31U))
  I32_BIN(I32Rotl, std::rotl(x, static_cast<int>(y & 31U)))
  I32_BIN(I32Rotr, std::rotr(x, static_cast<int>(y & 31U)))
  I32_BIN(I32Eq, x == y)
  I32_BIN(I32Ne, x != y)
  I32_SBIN(I32LtS, x < y)
  I32_BIN(I32LtU, x < y)
  I32_SBIN(I32GtS, x > y)
  I32_BIN(I32GtU, x > y)
  I32_SBIN(I32LeS, x <= y)
  I32_BIN(I32LeU, x <= y)
  I32_SBIN(I32GeS, x >= y)
  I32_BIN(I32GeU, x >= y)
  I64_BIN(I64Add, x + y)
  I64_BIN(I64Sub, x - y)
  I64_BIN(I64Mul, x * y)
op_I64DivS : {
  const std::int64_t x = S64(pc->b);
  const std::int64_t y = S64(pc->c);
  if (y == 0) TRAP(DivideByZero);
  // The same overflow as in the 32-bit division, here for -2^63 divided by -1.
  if (x == std::numeric_limits<std::int64_t>::min() && y == -1) TRAP(IntegerOverflow);
  fp[pc->a] = static_cast<std::uint64_t>(x / y);
  NEXT();
}
op_I64DivU : {
  const std::uint64_t y = U64(pc->c);
  if (y == 0) TRAP(DivideByZero);
  fp[pc->a] = U64(pc->b) / y;
  NEXT();
}
op_I64RemS : {
  const std::int64_t x = S64(pc->b);
  const std::int64_t y = S64(pc->c);
  if (y == 0) TRAP(DivideByZero);
  fp[pc->a] = y == -1 ? 0U : static_cast<std::uint64_t>(x % y);
  NEXT();
}
op_I64RemU : {
  const std::uint64_t y = U64(pc->c);
  if (y == 0) TRAP(DivideByZero);
  fp[pc->a] = U64(pc->b) % y;
  NEXT();
}
  // The 64-bit shifts and rotates take their count modulo 64, so a count of 65 acts as 1.
  I64_BIN(I64And, x & y)
  I64_BIN(I64Or, x | y)
  I64_BIN(I64Xor, x ^ y)
  I64_BIN(I64Shl, x << (y & 63U))
  I64_SBIN(I64ShrS, x >> (y & 63))
  I64_BIN(I64ShrU, x >> (y & 63U))
  I64_BIN(I64Rotl, std::rotl(x, static_cast<int>(y & 63U)))
  I64_BIN(I64Rotr, std::rotr(x, static_cast<int>(y & 63U)))
  I64_BIN(I64Eq, x == y)
  I64_BIN(I64Ne, x != y)
  I64_SBIN(I64LtS, x < y)
  I64_BIN(I64LtU, x < y)
  I64_SBIN(I64GtS, x > y)
  I64_BIN(I64GtU, x > y)
  I64_SBIN(I64LeS, x <= y)
  I64_BIN(I64LeU, x <= y)
  I64_SBIN(I64GeS, x >= y)
  I64_BIN(I64GeU, x >= y)
  F32_BIN(F32Add, x + y)
  F32_BIN(F32Sub, x - y)
  F32_BIN(F32Mul, x * y)
  F32_BIN(F32Div, x / y)
  F32_BIN(F32Min, wasm_min(x, y))
  F32_BIN(F32Max, wasm_max(x, y))
op_F32Copysign:
  // Works on the bits so that a NaN keeps its payload and changes only its sign. The 32-bit masks
  // also leave the upper half of the slot zero.
  fp[pc->a] = (fp[pc->b] & 0x7fffffffU) | (fp[pc->c] & 0x80000000U);
  NEXT();
  F32_CMP(F32Eq, x == y)
  F32_CMP(F32Ne, x != y)
  F32_CMP(F32Lt, x < y)
  F32_CMP(F32Gt, x > y)
  F32_CMP(F32Le, x <= y)
  F32_CMP(F32Ge, x >= y)
  F64_BIN(F64Add, x + y)
  F64_BIN(F64Sub, x - y)
  F64_BIN(F64Mul, x * y)
  F64_BIN(F64Div, x / y)
  F64_BIN(F64Min, wasm_min(x, y))
  F64_BIN(F64Max, wasm_max(x, y))
op_F64Copysign:
  fp[pc->a] = (fp[pc->b] & 0x7fffffffffffffffU) | (fp[pc->c] & 0x8000000000000000U);
  NEXT();
  F64_CMP(F64Eq, x == y)
  F64_CMP(F64Ne, x != y)
  F64_CMP(F64Lt, x < y)
  F64_CMP(F64Gt, x > y)
  F64_CMP(F64Le, x <= y)
  F64_CMP(F64Ge, x >= y)

  UNARY(I32Eqz, std::uint32_t, U32, x == 0 ? 1U : 0U)
  UNARY(I32Clz, std::uint32_t, U32, static_cast<std::uint64_t>(std::countl_zero(x)))
  UNARY(I32Ctz, std::uint32_t, U32, static_cast<std::uint64_t>(std::countr_zero(x)))
  UNARY(I32Popcnt, std::uint32_t, U32, static_cast<std::uint64_t>(std::popcount(x)))
  UNARY(I64Eqz, std::uint64_t, U64, x == 0 ? 1U : 0U)
  UNARY(I64Clz, std::uint64_t, U64, static_cast<std::uint64_t>(std::countl_zero(x)))
  UNARY(I64Ctz, std::uint64_t, U64, static_cast<std::uint64_t>(std::countr_zero(x)))
  UNARY(I64Popcnt, std::uint64_t, U64, static_cast<std::uint64_t>(std::popcount(x)))
  UNARY(F32Abs, std::uint64_t, U64, x & 0x7fffffffU)
  UNARY(F32Neg, std::uint64_t, U64, (x ^ 0x80000000U) & kLow32)
  UNARY(F32Ceil, float, F32V, bits_of(std::ceil(x)))
  UNARY(F32Floor, float, F32V, bits_of(std::floor(x)))
  UNARY(F32Trunc, float, F32V, bits_of(std::trunc(x)))
  UNARY(F32Nearest, float, F32V, bits_of(std::nearbyint(x)))
  UNARY(F32Sqrt, float, F32V, bits_of(std::sqrt(x)))
  UNARY(F64Abs, std::uint64_t, U64, x & 0x7fffffffffffffffU)
  UNARY(F64Neg, std::uint64_t, U64, x ^ 0x8000000000000000U)
  UNARY(F64Ceil, double, F64V, bits_of(std::ceil(x)))
  UNARY(F64Floor, double, F64V, bits_of(std::floor(x)))
  UNARY(F64Trunc, double, F64V, bits_of(std::trunc(x)))
  UNARY(F64Nearest, double, F64V, bits_of(std::nearbyint(x)))
  UNARY(F64Sqrt, double, F64V, bits_of(std::sqrt(x)))
  UNARY(I32WrapI64, std::uint64_t, U64, x & kLow32)
  TRUNC(I32TruncF32S, std::int32_t, float, F32V, kLow32)
  TRUNC(I32TruncF32U, std::uint32_t, float, F32V, kLow32)
  TRUNC(I32TruncF64S, std::int32_t, double, F64V, kLow32)
  TRUNC(I32TruncF64U, std::uint32_t, double, F64V, kLow32)
  UNARY(I64ExtendI32S, std::int32_t, S32, static_cast<std::uint64_t>(static_cast<std::int64_t>(x)))
  UNARY(I64ExtendI32U, std::uint32_t, U32, static_cast<std::uint64_t>(x))
  TRUNC(I64TruncF32S, std::int64_t, float, F32V, kAll64)
  TRUNC(I64TruncF32U, std::uint64_t, float, F32V, kAll64)
  TRUNC(I64TruncF64S, std::int64_t, double, F64V, kAll64)
  TRUNC(I64TruncF64U, std::uint64_t, double, F64V, kAll64)
  UNARY(F32ConvertI32S, std::int32_t, S32, bits_of(static_cast<float>(x)))
  UNARY(F32ConvertI32U, std::uint32_t, U32, bits_of(static_cast<float>(x)))
  UNARY(F32ConvertI64S, std::int64_t, S64, bits_of(static_cast<float>(x)))
  UNARY(F32ConvertI64U, std::uint64_t, U64, bits_of(static_cast<float>(x)))
  UNARY(F32DemoteF64, double, F64V, bits_of(static_cast<float>(x)))
  UNARY(F64ConvertI32S, std::int32_t, S32, bits_of(static_cast<double>(x)))
  UNARY(F64ConvertI32U, std::uint32_t, U32, bits_of(static_cast<double>(x)))
  UNARY(F64ConvertI64S, std::int64_t, S64, bits_of(static_cast<double>(x)))
  UNARY(F64ConvertI64U, std::uint64_t, U64, bits_of(static_cast<double>(x)))
  UNARY(F64PromoteF32, float, F32V, bits_of(static_cast<double>(x)))
  UNARY(I32Extend8S, std::uint32_t, U32,
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(x))))
  UNARY(I32Extend16S, std::uint32_t, U32,
        static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(x))))
  UNARY(I64Extend8S, std::uint64_t, U64,
        static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int8_t>(x))))
  UNARY(I64Extend16S, std::uint64_t, U64,
        static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int16_t>(x))))
  UNARY(I64Extend32S, std::uint64_t, U64,
        static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(x))))
  TRUNC_SAT(I32TruncSatF32S, std::int32_t, float, F32V, kLow32)
  TRUNC_SAT(I32TruncSatF32U, std::uint32_t, float, F32V, kLow32)
  TRUNC_SAT(I32TruncSatF64S, std::int32_t, double, F64V, kLow32)
  TRUNC_SAT(I32TruncSatF64U, std::uint32_t, double, F64V, kLow32)
  TRUNC_SAT(I64TruncSatF32S, std::int64_t, float, F32V, kAll64)
  TRUNC_SAT(I64TruncSatF32U, std::uint64_t, float, F32V, kAll64)
  TRUNC_SAT(I64TruncSatF64S, std::int64_t, double, F64V, kAll64)
  TRUNC_SAT(I64TruncSatF64U, std::uint64_t, double, F64V, kAll64)

  LOAD(Load32, std::uint32_t, 4, v)
  LOAD(Load64, std::uint64_t, 8, v)
  LOAD(Load8S32, std::int8_t, 1, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)))
  LOAD(Load8U, std::uint8_t, 1, v)
  LOAD(Load16S32, std::int16_t, 2, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)))
  LOAD(Load16U, std::uint16_t, 2, v)
  LOAD(Load8S64, std::int8_t, 1, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)))
  LOAD(Load16S64, std::int16_t, 2, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)))
  LOAD(Load32S64, std::int32_t, 4, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)))
  STORE(Store8, std::uint8_t, 1)
  STORE(Store16, std::uint16_t, 2)
  STORE(Store32, std::uint32_t, 4)
  STORE(Store64, std::uint64_t, 8)

done:
  // The results of the outermost function lie at the bottom of the stack whether it ended in
  // bytecode, machine code or a host function. The caller's array must have room for all of them.
  std::copy(stack_base, stack_base + nresults, args);
  return TrapCode::None;
// args keeps its old contents here. Frames need no cleanup because the next run starts again from
// the bottom, but changes already made to memory, globals and tables remain.
trapped:
  return trap;
}

}  // namespace velmor::wasm::detail
