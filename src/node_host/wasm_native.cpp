// The compiler tier: each instruction of a function's translated code becomes a few x86-64
// instructions. The frame stays where the interpreter keeps it (rbx points at it); the slots
// used most are kept in registers for the whole call, which is safe because a compiled function
// calls nothing. Memory accesses check their end against the memory's size like the
// interpreter's, and a trap leaves through a stub that answers its TrapCode.

#include "node_host/wasm_native.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "node_host/wasm_engine.hpp"
#include "node_host/wasm_ops.hpp"
#include "os/build_target.hpp"
#include "os/memory.hpp"

namespace velmor::wasm::detail {

namespace {

enum Reg : std::uint8_t {
  RAX = 0,
  RCX = 1,
  RDX = 2,
  RBX = 3,
  RSP = 4,
  RBP = 5,
  RSI = 6,
  RDI = 7,
  R8 = 8,
  R9 = 9,
  R10 = 10,
  R11 = 11,
  R12 = 12,
  R13 = 13,
  R14 = 14,
  R15 = 15,
};

constexpr Reg kFrame = RBX;    // the frame's slots
constexpr Reg kMemory = R12;   // the linear memory's first byte
constexpr Reg kMemSize = R13;  // its size in bytes
// Registers that hold slots; rax, rcx and rdx are the scratch registers of every instruction.
constexpr std::array<Reg, 9> kSlotRegs = {RSI, RDI, R8, R9, R10, R11, RBP, R14, R15};
// Saved on entry and restored on leaving: the callee-saved registers of both calling conventions
// that the code uses.
constexpr std::array<Reg, 8> kSaved = {RBX, RBP, RSI, RDI, R12, R13, R14, R15};
// [rsp]: the epoch counter's address, [rsp+8]: the deadline, [rsp+16]: the globals.
constexpr std::int32_t kLocalsBytes = 24;

// Condition codes of jcc and setcc.
enum Cond : std::uint8_t {
  kB = 0x2,
  kAE = 0x3,
  kE = 0x4,
  kNE = 0x5,
  kBE = 0x6,
  kA = 0x7,
  kL = 0xc,
  kGE = 0xd,
  kLE = 0xe,
  kG = 0xf,
};

Cond invert(Cond c) {
  return static_cast<Cond>(c ^ 1U);
}

// Where a slot is: a register, or its place in the frame.
struct Loc {
  bool in_reg = false;
  Reg reg = RAX;
  std::int32_t disp = 0;
};

Loc reg_loc(Reg r) {
  return {true, r, 0};
}

bool fits8(std::int64_t v) {
  return v >= -128 && v <= 127;
}
bool fits32(std::int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

class Assembler {
 public:
  std::vector<std::uint8_t> out;

  std::size_t here() const { return out.size(); }
  void byte(std::uint32_t b) { out.push_back(static_cast<std::uint8_t>(b)); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(v >> (8 * i));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<std::uint32_t>(v >> (8 * i)));
  }

  // An instruction with a ModRM operand: `reg` in its reg field (a register or an opcode
  // extension), `rm` a register or a frame slot.
  void op_rm(bool w, std::initializer_list<std::uint8_t> opcode, unsigned reg, const Loc& rm,
             std::uint8_t prefix = 0) {
    if (prefix != 0) byte(prefix);
    const unsigned rex = 0x40U | (w ? 8U : 0U) | ((reg & 8U) != 0 ? 4U : 0U) |
                         (rm.in_reg && (rm.reg & 8U) != 0 ? 1U : 0U);
    if (rex != 0x40U) byte(rex);
    for (const std::uint8_t b : opcode) byte(b);
    if (rm.in_reg) {
      byte(0xc0U | (reg & 7U) << 3U | (rm.reg & 7U));
    } else if (fits8(rm.disp)) {
      byte(0x40U | (reg & 7U) << 3U | kFrame);
      byte(static_cast<std::uint32_t>(rm.disp));
    } else {
      byte(0x80U | (reg & 7U) << 3U | kFrame);
      u32(static_cast<std::uint32_t>(rm.disp));
    }
  }
  // An instruction whose memory operand is guest memory at [r12 + rax + disp].
  void op_guest(bool w, std::initializer_list<std::uint8_t> opcode, unsigned reg, std::int8_t disp,
                std::uint8_t prefix = 0) {
    if (prefix != 0) byte(prefix);
    byte(0x41U | (w ? 8U : 0U) | ((reg & 8U) != 0 ? 4U : 0U));
    for (const std::uint8_t b : opcode) byte(b);
    byte(0x44U | (reg & 7U) << 3U);  // mod 01, rm 100: a SIB byte and disp8 follow
    byte(0x04U);                     // scale 1, index rax, base r12
    byte(static_cast<std::uint8_t>(disp));
  }
  // An instruction addressing [rsp + disp8] with a register.
  void op_stack(bool w, std::uint8_t opcode, unsigned reg, std::int8_t disp) {
    byte(0x40U | (w ? 8U : 0U) | ((reg & 8U) != 0 ? 4U : 0U));
    byte(opcode);
    byte(0x44U | (reg & 7U) << 3U);
    byte(0x24U);
    byte(static_cast<std::uint8_t>(disp));
  }

  // An instruction addressing [base + disp32] with a register (base not rsp or r12).
  void op_disp(bool w, std::uint8_t opcode, unsigned reg, Reg base, std::int32_t disp) {
    byte(0x40U | (w ? 8U : 0U) | ((reg & 8U) != 0 ? 4U : 0U) | ((base & 8U) != 0 ? 1U : 0U));
    byte(opcode);
    byte(0x80U | (reg & 7U) << 3U | (base & 7U));
    u32(static_cast<std::uint32_t>(disp));
  }

  void mov(bool w, Reg dst, const Loc& src) { op_rm(w, {0x8b}, dst, src); }
  void mov_to(const Loc& dst, Reg src) { op_rm(true, {0x89}, src, dst); }
  void mov_imm(Reg r, std::uint64_t v) {
    if (v <= 0xffffffffU) {
      if ((r & 8U) != 0) byte(0x41);
      byte(0xb8U + (r & 7U));
      u32(static_cast<std::uint32_t>(v));
    } else {
      byte(0x48U | ((r & 8U) != 0 ? 1U : 0U));
      byte(0xb8U + (r & 7U));
      u64(v);
    }
  }
  // An operation with an immediate of the group 81/83 (`ext` names it: 0 add ... 7 cmp).
  void alu_imm(bool w, unsigned ext, Reg r, std::int32_t imm) {
    if (fits8(imm)) {
      op_rm(w, {0x83}, ext, reg_loc(r));
      byte(static_cast<std::uint32_t>(imm));
    } else {
      op_rm(w, {0x81}, ext, reg_loc(r));
      u32(static_cast<std::uint32_t>(imm));
    }
  }
  void push(Reg r) {
    if ((r & 8U) != 0) byte(0x41);
    byte(0x50U + (r & 7U));
  }
  void pop(Reg r) {
    if ((r & 8U) != 0) byte(0x41);
    byte(0x58U + (r & 7U));
  }
  // Jumps with a 32-bit displacement; the position of the displacement, to be patched.
  std::size_t jcc(Cond c) {
    byte(0x0f);
    byte(0x80U + c);
    u32(0);
    return here() - 4;
  }
  std::size_t jmp() {
    byte(0xe9);
    u32(0);
    return here() - 4;
  }
  void patch(std::size_t at, std::size_t target) {
    const auto rel = static_cast<std::int32_t>(static_cast<std::int64_t>(target) -
                                               static_cast<std::int64_t>(at + 4));
    std::memcpy(out.data() + at, &rel, 4);
  }
  void setcc_eax(Cond c) {
    byte(0x0f);
    byte(0x90U + c);
    byte(0xc0);  // al
    byte(0x0f);
    byte(0xb6);
    byte(0xc0);  // movzx eax, al
  }
};

// The trap stubs a jump can lead to.
enum class Stub : std::uint8_t {
  Bounds,
  DivideByZero,
  Overflow,
  Interrupted,
  Unreachable,
  Count,
};

TrapCode stub_code(Stub s) {
  switch (s) {
    case Stub::Bounds:
      return TrapCode::MemoryBounds;
    case Stub::DivideByZero:
      return TrapCode::DivideByZero;
    case Stub::Overflow:
      return TrapCode::IntegerOverflow;
    case Stub::Interrupted:
      return TrapCode::Interrupted;
    default:
      return TrapCode::Unreachable;
  }
}

// An integer operation of two operands, as x86 does it.
enum class Alu : std::uint8_t { Add, Sub, And, Or, Xor, Mul, Shl, ShrS, ShrU, Rotl, Rotr, Cmp };

struct Binary {
  Alu alu = Alu::Add;
  bool w = false;      // 64-bit
  bool imm = false;    // the right operand is the instruction's constant
  Cond cond = kE;      // comparisons
  bool fused = false;  // a compare-and-branch
};

std::optional<Binary> make_binary(Op op) {
  switch (op) {
#define VELMOR_NATIVE_ALU(name, kind, wide, cc)       \
  case Op::name:                                      \
    return Binary{Alu::kind, wide, false, cc, false}; \
  case Op::name##Imm:                                 \
    return Binary{Alu::kind, wide, true, cc, false};
#define VELMOR_NATIVE_CMP(name, wide, cc)           \
  VELMOR_NATIVE_ALU(name, Cmp, wide, cc)            \
  case Op::BrIf##name:                              \
    return Binary{Alu::Cmp, wide, false, cc, true}; \
  case Op::BrIf##name##Imm:                         \
    return Binary{Alu::Cmp, wide, true, cc, true};
    VELMOR_NATIVE_ALU(I32Add, Add, false, kE)
    VELMOR_NATIVE_ALU(I32Sub, Sub, false, kE)
    VELMOR_NATIVE_ALU(I32Mul, Mul, false, kE)
    VELMOR_NATIVE_ALU(I32And, And, false, kE)
    VELMOR_NATIVE_ALU(I32Or, Or, false, kE)
    VELMOR_NATIVE_ALU(I32Xor, Xor, false, kE)
    VELMOR_NATIVE_ALU(I32Shl, Shl, false, kE)
    VELMOR_NATIVE_ALU(I32ShrS, ShrS, false, kE)
    VELMOR_NATIVE_ALU(I32ShrU, ShrU, false, kE)
    VELMOR_NATIVE_ALU(I32Rotl, Rotl, false, kE)
    VELMOR_NATIVE_ALU(I32Rotr, Rotr, false, kE)
    VELMOR_NATIVE_ALU(I64Add, Add, true, kE)
    VELMOR_NATIVE_ALU(I64Sub, Sub, true, kE)
    VELMOR_NATIVE_ALU(I64Mul, Mul, true, kE)
    VELMOR_NATIVE_ALU(I64And, And, true, kE)
    VELMOR_NATIVE_ALU(I64Or, Or, true, kE)
    VELMOR_NATIVE_ALU(I64Xor, Xor, true, kE)
    VELMOR_NATIVE_ALU(I64Shl, Shl, true, kE)
    VELMOR_NATIVE_ALU(I64ShrS, ShrS, true, kE)
    VELMOR_NATIVE_ALU(I64ShrU, ShrU, true, kE)
    VELMOR_NATIVE_ALU(I64Rotl, Rotl, true, kE)
    VELMOR_NATIVE_ALU(I64Rotr, Rotr, true, kE)
    VELMOR_NATIVE_CMP(I32Eq, false, kE)
    VELMOR_NATIVE_CMP(I32Ne, false, kNE)
    VELMOR_NATIVE_CMP(I32LtS, false, kL)
    VELMOR_NATIVE_CMP(I32LtU, false, kB)
    VELMOR_NATIVE_CMP(I32GtS, false, kG)
    VELMOR_NATIVE_CMP(I32GtU, false, kA)
    VELMOR_NATIVE_CMP(I32LeS, false, kLE)
    VELMOR_NATIVE_CMP(I32LeU, false, kBE)
    VELMOR_NATIVE_CMP(I32GeS, false, kGE)
    VELMOR_NATIVE_CMP(I32GeU, false, kAE)
    VELMOR_NATIVE_CMP(I64Eq, true, kE)
    VELMOR_NATIVE_CMP(I64Ne, true, kNE)
    VELMOR_NATIVE_CMP(I64LtS, true, kL)
    VELMOR_NATIVE_CMP(I64LtU, true, kB)
    VELMOR_NATIVE_CMP(I64GtS, true, kG)
    VELMOR_NATIVE_CMP(I64GtU, true, kA)
    VELMOR_NATIVE_CMP(I64LeS, true, kLE)
    VELMOR_NATIVE_CMP(I64LeU, true, kBE)
    VELMOR_NATIVE_CMP(I64GeS, true, kGE)
    VELMOR_NATIVE_CMP(I64GeU, true, kAE)
#undef VELMOR_NATIVE_CMP
#undef VELMOR_NATIVE_ALU
    default:
      return std::nullopt;
  }
}

// A memory access: its width in bytes and the x86 instruction that does it.
struct Access {
  std::uint8_t size = 1;
  bool store = false;
  bool w = false;
  std::uint8_t prefix = 0;
  std::array<std::uint8_t, 2> opcode = {0, 0};
  std::uint8_t opcode_len = 1;
};

std::optional<Access> make_access(Op op) {
  switch (op) {
    case Op::Load8U:
      return Access{1, false, false, 0, {0x0f, 0xb6}, 2};
    case Op::Load8S32:
      return Access{1, false, false, 0, {0x0f, 0xbe}, 2};
    case Op::Load8S64:
      return Access{1, false, true, 0, {0x0f, 0xbe}, 2};
    case Op::Load16U:
      return Access{2, false, false, 0, {0x0f, 0xb7}, 2};
    case Op::Load16S32:
      return Access{2, false, false, 0, {0x0f, 0xbf}, 2};
    case Op::Load16S64:
      return Access{2, false, true, 0, {0x0f, 0xbf}, 2};
    case Op::Load32:
      return Access{4, false, false, 0, {0x8b, 0}, 1};
    case Op::Load32S64:
      return Access{4, false, true, 0, {0x63, 0}, 1};
    case Op::Load64:
      return Access{8, false, true, 0, {0x8b, 0}, 1};
    case Op::Store8:
      return Access{1, true, false, 0, {0x88, 0}, 1};
    case Op::Store16:
      return Access{2, true, false, 0x66, {0x89, 0}, 1};
    case Op::Store32:
      return Access{4, true, false, 0, {0x89, 0}, 1};
    case Op::Store64:
      return Access{8, true, true, 0, {0x89, 0}, 1};
    default:
      return std::nullopt;
  }
}

bool is_division(Op op) {
  return op == Op::I32DivS || op == Op::I32DivU || op == Op::I32RemS || op == Op::I32RemU ||
         op == Op::I64DivS || op == Op::I64DivU || op == Op::I64RemS || op == Op::I64RemU;
}

// Which fields of an instruction name slots it reads or writes; nullopt when the operation is
// not compiled.
struct SlotFields {
  bool a = false;
  bool b = false;
  bool c = false;
  bool imm = false;  // select's condition
};

std::optional<SlotFields> make_slot_fields(Op op) {
  if (const auto bin = make_binary(op)) {
    if (bin->fused) return SlotFields{false, true, !bin->imm, false};
    return SlotFields{true, true, !bin->imm, false};
  }
  if (make_access(op)) return SlotFields{true, true, false, false};
  if (is_division(op)) return SlotFields{true, true, true, false};
  switch (op) {
    case Op::I32Eqz:
    case Op::I64Eqz:
    case Op::I32WrapI64:
    case Op::I64ExtendI32S:
    case Op::I64ExtendI32U:
    case Op::I32Extend8S:
    case Op::I32Extend16S:
    case Op::I64Extend8S:
    case Op::I64Extend16S:
    case Op::I64Extend32S:
    case Op::Copy:
      return SlotFields{true, true, false, false};
    case Op::BrIfI32Eqz:
    case Op::BrIfI64Eqz:
      return SlotFields{false, true, false, false};
    case Op::Const:
    case Op::MemorySize:
    case Op::GlobalGet:
    case Op::GlobalSet:
    case Op::BrIf:
    case Op::BrUnless:
    case Op::BrIfLoop:
      return SlotFields{true, false, false, false};
    case Op::Select:
      return SlotFields{true, true, true, true};
    case Op::Br:
    case Op::BrLoop:
    case Op::LoopCheck:
    case Op::Unreachable:
    case Op::Return:
      return SlotFields{};
    default:
      return std::nullopt;
  }
}

// What the compiler needs of every operation, worked out once: compiling looks it up for every
// instruction several times.
struct OpInfo {
  std::optional<Binary> binary;
  std::optional<Access> access;
  std::optional<SlotFields> slots;
};

const OpInfo& op_info(Op op) {
  static const std::vector<OpInfo> table = [] {
    std::vector<OpInfo> t(static_cast<std::size_t>(Op::Count));
    for (std::size_t i = 0; i < t.size(); ++i) {
      const auto o = static_cast<Op>(i);
      t[i] = {make_binary(o), make_access(o), make_slot_fields(o)};
    }
    return t;
  }();
  return table[static_cast<std::size_t>(op)];
}
const std::optional<Binary>& binary_of(Op op) {
  return op_info(op).binary;
}
const std::optional<Access>& access_of(Op op) {
  return op_info(op).access;
}
const std::optional<SlotFields>& slot_fields(Op op) {
  return op_info(op).slots;
}

// Whether code positions an operation jumps to are in its imm (or in a, for compare-and-branch).
bool jumps_by_imm(Op op) {
  return op == Op::Br || op == Op::BrIf || op == Op::BrUnless || op == Op::BrLoop ||
         op == Op::BrIfLoop;
}
bool jumps_by_a(Op op) {
  const auto bin = binary_of(op);
  return (bin && bin->fused) || op == Op::BrIfI32Eqz || op == Op::BrIfI64Eqz;
}

class FunctionCompiler {
 public:
  FunctionCompiler(const FunctionCode& f, Assembler& as) : f_(f), as_(as) {}

  // Whether every instruction can be compiled.
  // Whether the function is worth compiling: most of its instructions can be (the rest hand the
  // call over to the interpreter where they stand), and every operand of those is in range.
  bool compilable() const {
    const auto n = f_.code.size();
    std::size_t taken = 0;
    for (const Instr& in : f_.code) {
      const auto op = static_cast<Op>(in.op);
      if (!slot_fields(op)) continue;
      ++taken;
      if (jumps_by_imm(op) && in.imm >= n) return false;
      if (jumps_by_a(op) && in.a >= n) return false;
      if (op == Op::Return && std::uint64_t{in.a} + in.b > f_.frame_slots) return false;
      if ((op == Op::GlobalGet || op == Op::GlobalSet) && in.imm >= (1U << 27U)) return false;
    }
    return n > 0 && taken * 3 >= n * 2 && n < kMaxInstructions && f_.frame_slots < (1U << 27U);
  }

  // Emits the function; its entry's offset in the block.
  std::size_t compile() {
    choose_registers();
    // Padding before the entry, so nothing that inspects the bytes ahead of a called function
    // reads outside the block.
    for (int i = 0; i < 16; ++i) as_.byte(0xcc);
    const std::size_t entry = as_.here();
    prologue();
    starts_.resize(f_.code.size());
    for (std::size_t i = 0; i < f_.code.size(); ++i) {
      starts_[i] = as_.here();
      instruction(f_.code[i], i);
    }
    epilogue_and_stubs();
    for (const auto& [at, target] : jumps_) as_.patch(at, starts_[target]);
    return entry;
  }

 private:
  void choose_registers() {
    std::vector<std::uint32_t> uses(f_.frame_slots, 0);
    auto count = [&](std::uint64_t slot) {
      if (slot < uses.size()) ++uses[slot];
    };
    for (const Instr& in : f_.code) {
      const auto op = static_cast<Op>(in.op);
      if (!slot_fields(op)) continue;
      const SlotFields s = *slot_fields(op);
      if (s.a) count(in.a);
      if (s.b) count(in.b);
      if (s.c) count(in.c);
      if (s.imm) count(in.imm);
      if (op == Op::Return)
        for (std::uint32_t k = 0; k < in.b; ++k) count(std::uint64_t{in.a} + k);
    }
    std::vector<std::uint32_t> order(uses.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return uses[x] > uses[y]; });
    reg_of_.assign(uses.size(), -1);
    for (std::size_t k = 0; k < kSlotRegs.size() && k < order.size(); ++k) {
      if (uses[order[k]] < 2) break;
      reg_of_[order[k]] = static_cast<int>(k);
      pinned_.push_back(order[k]);
    }
  }

  Loc slot(std::uint64_t s) const {
    if (s < reg_of_.size() && reg_of_[s] >= 0) return reg_loc(kSlotRegs[reg_of_[s]]);
    return Loc{false, RAX, static_cast<std::int32_t>(s * 8)};
  }
  // The frame's place of a slot, whether or not a register holds it.
  static Loc frame(std::uint64_t s) { return Loc{false, RAX, static_cast<std::int32_t>(s * 8)}; }

  void prologue() {
    for (const Reg r : kSaved) as_.push(r);
    // The context comes in the first argument register of the platform's convention.
    const Reg arg = os::built_for_windows() ? RCX : RDI;
    as_.mov(true, RAX, reg_loc(arg));
    as_.alu_imm(true, 5, RSP, kLocalsBytes);        // sub rsp, 16
    auto field = [&](Reg to, std::size_t offset) {  // mov to, [rax + offset]
      as_.byte(0x48U | ((to & 8U) != 0 ? 4U : 0U));
      as_.byte(0x8b);
      as_.byte(0x40U | (to & 7U) << 3U);
      as_.byte(static_cast<std::uint32_t>(offset));
    };
    field(RCX, offsetof(NativeContext, epoch));
    as_.op_stack(true, 0x89, RCX, 0);
    field(RCX, offsetof(NativeContext, deadline));
    as_.op_stack(true, 0x89, RCX, 8);
    field(RCX, offsetof(NativeContext, globals));
    as_.op_stack(true, 0x89, RCX, 16);
    field(kFrame, offsetof(NativeContext, fp));
    field(kMemory, offsetof(NativeContext, mem));
    field(kMemSize, offsetof(NativeContext, mem_size));
    // Parameters and locals come in through the frame; the other slots are written before they
    // are read.
    for (const std::uint32_t s : pinned_) {
      if (s < f_.locals) as_.mov(true, kSlotRegs[reg_of_[s]], frame(s));
    }
  }

  void epilogue_and_stubs() {
    const std::size_t leave = as_.here();
    as_.alu_imm(true, 0, RSP, kLocalsBytes);  // add rsp, 16
    for (auto it = kSaved.rbegin(); it != kSaved.rend(); ++it) as_.pop(*it);
    as_.byte(0xc3);
    for (const auto& [at, target] : leave_jumps_) as_.patch(at, leave);
    for (std::size_t s = 0; s < static_cast<std::size_t>(Stub::Count); ++s) {
      if (stub_jumps_[s].empty()) continue;
      const std::size_t here = as_.here();
      for (const std::size_t at : stub_jumps_[s]) as_.patch(at, here);
      as_.mov_imm(RAX, static_cast<std::uint32_t>(stub_code(static_cast<Stub>(s))));
      as_.patch(as_.jmp(), leave);
    }
  }

  void to_stub(Cond c, Stub s) { stub_jumps_[static_cast<std::size_t>(s)].push_back(as_.jcc(c)); }
  void to_stub(Stub s) { stub_jumps_[static_cast<std::size_t>(s)].push_back(as_.jmp()); }
  void jump_to(std::uint64_t target) { jumps_.emplace_back(as_.jmp(), target); }
  void jump_to(Cond c, std::uint64_t target) { jumps_.emplace_back(as_.jcc(c), target); }

  // Traps when the engine's epoch has reached the deadline.
  void epoch_check() {
    as_.op_stack(true, 0x8b, RAX, 0);  // mov rax, [rsp]
    as_.byte(0x48);                    // mov rax, [rax]
    as_.byte(0x8b);
    as_.byte(0x00);
    as_.op_stack(true, 0x3b, RAX, 8);  // cmp rax, [rsp+8]
    to_stub(kAE, Stub::Interrupted);
  }

  // A jump back to a loop lands on the loop's own epoch check when it is there; otherwise the
  // check comes first.
  void loop_jump(std::uint64_t target) {
    if (target > 0 && static_cast<Op>(f_.code[target - 1].op) == Op::LoopCheck) {
      jump_to(target - 1);
    } else {
      epoch_check();
      jump_to(target);
    }
  }
  void loop_jump_if(Cond c, std::uint64_t target) {
    if (target > 0 && static_cast<Op>(f_.code[target - 1].op) == Op::LoopCheck) {
      jump_to(c, target - 1);
    } else {
      const std::size_t skip = as_.jcc(invert(c));
      epoch_check();
      jump_to(target);
      as_.patch(skip, as_.here());
    }
  }

  void store_result(std::uint64_t a) {
    const Loc dst = slot(a);
    if (dst.in_reg) {
      as_.mov(true, dst.reg, reg_loc(RAX));
    } else {
      as_.mov_to(dst, RAX);
    }
  }

  // The right operand of a binary operation in rcx, for shifts and wide constants.
  void right_in_rcx(const Instr& in, const Binary& b) {
    if (b.imm) {
      as_.mov_imm(RCX, b.w ? in.imm : (in.imm & 0xffffffffU));
    } else {
      as_.mov(b.w, RCX, slot(in.c));
    }
  }

  void binary(const Instr& in, const Binary& b) {
    as_.mov(b.w, RAX, slot(in.b));
    const bool small_imm = b.imm && (!b.w || fits32(static_cast<std::int64_t>(in.imm)));
    const auto imm32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(in.imm));
    switch (b.alu) {
      case Alu::Add:
      case Alu::Sub:
      case Alu::And:
      case Alu::Or:
      case Alu::Xor:
      case Alu::Cmp: {
        static constexpr std::uint8_t kExt[] = {0, 5, 4, 1, 6};
        static constexpr std::uint8_t kOpcode[] = {0x03, 0x2b, 0x23, 0x0b, 0x33};
        const std::size_t k = b.alu == Alu::Cmp ? 5 : static_cast<std::size_t>(b.alu);
        const std::uint8_t ext = k == 5 ? 7 : kExt[k];
        const std::uint8_t opcode = k == 5 ? 0x3b : kOpcode[k];
        if (small_imm) {
          as_.alu_imm(b.w, ext, RAX, imm32);
        } else if (b.imm) {
          as_.mov_imm(RCX, in.imm);
          as_.op_rm(b.w, {opcode}, RAX, reg_loc(RCX));
        } else {
          as_.op_rm(b.w, {opcode}, RAX, slot(in.c));
        }
        break;
      }
      case Alu::Mul:
        if (small_imm) {
          as_.op_rm(b.w, {0x69}, RAX, reg_loc(RAX));
          as_.u32(static_cast<std::uint32_t>(imm32));
        } else if (b.imm) {
          as_.mov_imm(RCX, in.imm);
          as_.op_rm(b.w, {0x0f, 0xaf}, RAX, reg_loc(RCX));
        } else {
          as_.op_rm(b.w, {0x0f, 0xaf}, RAX, slot(in.c));
        }
        break;
      default: {  // shifts and rotations: x86 masks the count as WebAssembly does
        static constexpr std::uint8_t kShiftExt[] = {4, 7, 5, 0, 1};
        const std::uint8_t ext =
            kShiftExt[static_cast<std::size_t>(b.alu) - static_cast<std::size_t>(Alu::Shl)];
        if (b.imm) {
          as_.op_rm(b.w, {0xc1}, ext, reg_loc(RAX));
          as_.byte(static_cast<std::uint32_t>(in.imm & (b.w ? 63U : 31U)));
        } else {
          right_in_rcx(in, b);
          as_.op_rm(b.w, {0xd3}, ext, reg_loc(RAX));
        }
        break;
      }
    }
    if (b.alu != Alu::Cmp) {
      store_result(in.a);
      return;
    }
    if (!b.fused) {
      as_.setcc_eax(b.cond);
      store_result(in.a);
      return;
    }
    if (in.pad != 0) {
      loop_jump_if(b.cond, in.a);
    } else {
      jump_to(b.cond, in.a);
    }
  }

  void division(const Instr& in, Op op) {
    const bool w = op == Op::I64DivS || op == Op::I64DivU || op == Op::I64RemS || op == Op::I64RemU;
    const bool is_signed =
        op == Op::I32DivS || op == Op::I32RemS || op == Op::I64DivS || op == Op::I64RemS;
    const bool rem =
        op == Op::I32RemS || op == Op::I32RemU || op == Op::I64RemS || op == Op::I64RemU;
    as_.mov(w, RAX, slot(in.b));
    as_.mov(w, RCX, slot(in.c));
    as_.op_rm(w, {0x85}, RCX, reg_loc(RCX));  // test rcx, rcx
    to_stub(kE, Stub::DivideByZero);
    std::optional<std::size_t> done;
    if (is_signed) {
      as_.alu_imm(w, 7, RCX, -1);  // cmp rcx, -1
      const std::size_t normal = as_.jcc(kNE);
      if (rem) {
        as_.op_rm(false, {0x33}, RAX, reg_loc(RAX));  // the remainder by -1 is 0
        done = as_.jmp();
      } else {
        as_.mov_imm(RDX, w ? 0x8000000000000000U : 0x80000000U);
        as_.op_rm(w, {0x3b}, RAX, reg_loc(RDX));
        to_stub(kE, Stub::Overflow);
      }
      as_.patch(normal, as_.here());
      if (w) as_.byte(0x48);
      as_.byte(0x99);                         // cdq / cqo
      as_.op_rm(w, {0xf7}, 7, reg_loc(RCX));  // idiv
    } else {
      as_.op_rm(false, {0x33}, RDX, reg_loc(RDX));  // xor edx, edx
      as_.op_rm(w, {0xf7}, 6, reg_loc(RCX));        // div
    }
    if (rem) as_.mov(w, RAX, reg_loc(RDX));
    if (done) as_.patch(*done, as_.here());
    store_result(in.a);
  }

  void memory_access(const Instr& in, const Access& acc) {
    // rax = address + offset + size, which must not pass the memory's size; the access is then at
    // [memory + rax - size].
    as_.mov(false, RAX, slot(acc.store ? in.a : in.b));
    const std::uint64_t end = in.imm + acc.size;
    if (end <= 0x7fffffffU) {
      as_.alu_imm(true, 0, RAX, static_cast<std::int32_t>(end));
    } else {
      as_.mov_imm(RCX, end);
      as_.op_rm(true, {0x03}, RAX, reg_loc(RCX));
    }
    as_.op_rm(true, {0x3b}, RAX, reg_loc(kMemSize));
    to_stub(kA, Stub::Bounds);
    const auto disp = static_cast<std::int8_t>(-static_cast<int>(acc.size));
    if (acc.store) {
      as_.mov(true, RCX, slot(in.b));
      if (acc.opcode_len == 2) {
        as_.op_guest(acc.w, {acc.opcode[0], acc.opcode[1]}, RCX, disp, acc.prefix);
      } else {
        as_.op_guest(acc.w, {acc.opcode[0]}, RCX, disp, acc.prefix);
      }
      return;
    }
    if (acc.opcode_len == 2) {
      as_.op_guest(acc.w, {acc.opcode[0], acc.opcode[1]}, RAX, disp);
    } else {
      as_.op_guest(acc.w, {acc.opcode[0]}, RAX, disp);
    }
    store_result(in.a);
  }

  void instruction(const Instr& in, std::size_t index) {
    const auto op = static_cast<Op>(in.op);
    if (const auto& bin = binary_of(op)) return binary(in, *bin);
    if (const auto& acc = access_of(op)) return memory_access(in, *acc);
    if (is_division(op)) return division(in, op);
    switch (op) {
      case Op::I32Eqz:
      case Op::I64Eqz:
        as_.mov(op == Op::I64Eqz, RAX, slot(in.b));
        as_.op_rm(op == Op::I64Eqz, {0x85}, RAX, reg_loc(RAX));
        as_.setcc_eax(kE);
        return store_result(in.a);
      case Op::I32WrapI64:
      case Op::I64ExtendI32U:
        as_.mov(false, RAX, slot(in.b));
        return store_result(in.a);
      case Op::I64ExtendI32S:
        as_.op_rm(true, {0x63}, RAX, slot(in.b));  // movsxd rax, r/m32
        return store_result(in.a);
      case Op::I32Extend8S:
      case Op::I32Extend16S:
      case Op::I64Extend8S:
      case Op::I64Extend16S: {
        const bool w = op == Op::I64Extend8S || op == Op::I64Extend16S;
        const bool byte = op == Op::I32Extend8S || op == Op::I64Extend8S;
        as_.mov(false, RAX, slot(in.b));
        as_.op_rm(w, {0x0f, static_cast<std::uint8_t>(byte ? 0xbe : 0xbf)}, RAX, reg_loc(RAX));
        return store_result(in.a);
      }
      case Op::I64Extend32S:
        as_.mov(false, RAX, slot(in.b));
        as_.op_rm(true, {0x63}, RAX, reg_loc(RAX));
        return store_result(in.a);
      case Op::Copy: {
        const Loc dst = slot(in.a);
        const Loc src = slot(in.b);
        if (dst.in_reg) {
          as_.mov(true, dst.reg, src);
        } else {
          as_.mov(true, RAX, src);
          as_.mov_to(dst, RAX);
        }
        return;
      }
      case Op::Const: {
        const Loc dst = slot(in.a);
        if (dst.in_reg) return as_.mov_imm(dst.reg, in.imm);
        if (fits32(static_cast<std::int64_t>(in.imm))) {
          as_.op_rm(true, {0xc7}, 0, dst);  // mov qword [slot], simm32
          as_.u32(static_cast<std::uint32_t>(in.imm));
          return;
        }
        as_.mov_imm(RAX, in.imm);
        return as_.mov_to(dst, RAX);
      }
      case Op::Select:
        as_.mov(true, RAX, slot(in.c));
        as_.mov(true, RCX, slot(in.b));
        as_.mov(false, RDX, slot(in.imm));
        as_.op_rm(false, {0x85}, RDX, reg_loc(RDX));
        as_.op_rm(true, {0x0f, 0x45}, RAX, reg_loc(RCX));  // cmovne rax, rcx
        return store_result(in.a);
      case Op::GlobalGet:
        as_.op_stack(true, 0x8b, RDX, 16);  // mov rdx, [rsp+16]
        as_.op_disp(true, 0x8b, RAX, RDX, static_cast<std::int32_t>(in.imm * 8));
        return store_result(in.a);
      case Op::GlobalSet:
        as_.mov(true, RCX, slot(in.a));
        as_.op_stack(true, 0x8b, RDX, 16);
        as_.op_disp(true, 0x89, RCX, RDX, static_cast<std::int32_t>(in.imm * 8));
        return;
      case Op::MemorySize:
        as_.mov(true, RAX, reg_loc(kMemSize));
        as_.op_rm(true, {0xc1}, 5, reg_loc(RAX));  // shr rax, 16
        as_.byte(16);
        return store_result(in.a);
      case Op::Br:
        return jump_to(in.imm);
      case Op::BrLoop:
        return loop_jump(in.imm);
      case Op::BrIf:
      case Op::BrUnless:
      case Op::BrIfLoop:
        as_.mov(false, RAX, slot(in.a));
        as_.op_rm(false, {0x85}, RAX, reg_loc(RAX));
        if (op == Op::BrIfLoop) return loop_jump_if(kNE, in.imm);
        return jump_to(op == Op::BrIf ? kNE : kE, in.imm);
      case Op::BrIfI32Eqz:
      case Op::BrIfI64Eqz: {
        const bool w = op == Op::BrIfI64Eqz;
        as_.mov(w, RAX, slot(in.b));
        as_.op_rm(w, {0x85}, RAX, reg_loc(RAX));
        if (in.pad != 0) return loop_jump_if(kE, in.a);
        return jump_to(kE, in.a);
      }
      case Op::LoopCheck:
        return epoch_check();
      case Op::Unreachable:
        return to_stub(Stub::Unreachable);
      case Op::Return:
        // The results go to the frame's first slots, where the interpreter takes them.
        for (std::uint32_t k = 0; k < in.b; ++k) {
          as_.mov(true, RAX, slot(std::uint64_t{in.a} + k));
          as_.mov_to(frame(k), RAX);
        }
        as_.op_rm(false, {0x33}, RAX, reg_loc(RAX));  // xor eax, eax
        leave_jumps_.emplace_back(as_.jmp(), 0);
        return;
      default:
        return hand_over(index);
    }
  }

  // An instruction the compiler does not take: the registers' slots go back to the frame and the
  // interpreter carries on from this instruction for the rest of the call.
  void hand_over(std::size_t index) {
    for (const std::uint32_t s : pinned_) as_.mov_to(frame(s), kSlotRegs[reg_of_[s]]);
    as_.mov_imm(RAX, kResumeAt + index);
    leave_jumps_.emplace_back(as_.jmp(), 0);
  }

  const FunctionCode& f_;
  Assembler& as_;
  std::vector<int> reg_of_;  // slot -> index in kSlotRegs, or -1
  std::vector<std::uint32_t> pinned_;
  std::vector<std::size_t> starts_;                           // instruction -> its code's offset
  std::vector<std::pair<std::size_t, std::uint64_t>> jumps_;  // displacement -> instruction
  std::vector<std::pair<std::size_t, std::uint64_t>> leave_jumps_;
  std::array<std::vector<std::size_t>, static_cast<std::size_t>(Stub::Count)> stub_jumps_;
};

}  // namespace

std::shared_ptr<const void> compile_native(std::vector<FunctionCode>& functions) {
  if (!native_code_available()) return nullptr;
  Assembler as;
  std::size_t instructions = 0;
  for (const FunctionCode& f : functions) instructions += f.code.size();
  as.out.reserve(instructions * 12);                         // about what an instruction takes
  std::vector<std::pair<std::size_t, std::size_t>> entries;  // function -> offset
  for (std::size_t i = 0; i < functions.size(); ++i) {
    FunctionCompiler compiler(functions[i], as);
    if (!compiler.compilable()) continue;
    entries.emplace_back(i, compiler.compile());
  }
  if (entries.empty()) return nullptr;
  const std::size_t size = as.out.size();
  void* block = os::map_executable(as.out.data(), size);
  if (block == nullptr) return nullptr;  // the interpreter runs everything
  for (const auto& [i, offset] : entries) {
    functions[i].native = static_cast<const std::uint8_t*>(block) + offset;
  }
  return {block, [size](const void* p) { os::release_executable(const_cast<void*>(p), size); }};
}

}  // namespace velmor::wasm::detail

namespace velmor::wasm {

bool native_code_available() {
#if defined(__x86_64__)
  return true;
#else
  return false;
#endif
}

}  // namespace velmor::wasm
