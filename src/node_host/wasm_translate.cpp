// Validating one function body and translating it into slot-addressed code in the same pass.
//
// Every local and every operand-stack height has a frame slot of its own: locals first, then the
// stack, so a value at stack height h lives in slot locals + h. An instruction names the slots it
// reads and writes. `local.get` makes no code: the stack entry simply names the local's slot until
// something needs the value in its own slot (a local.set of that local, a call, a block boundary).
// A `local.set` right after an operation retargets that operation to write the local directly.

#include <algorithm>
#include <optional>

#include "node_host/wasm_module.hpp"
#include "node_host/wasm_ops.hpp"
#include "node_host/wasm_reader.hpp"

namespace velmor::wasm::detail {

namespace {

// The outcome of one step of translation: nothing, or why the body is refused. Cheaper to make
// than a Step, which the translator would make for every instruction.
class Step {
 public:
  Step() {}  // NOLINT: user-provided, so that `return {};` does not zero the whole object
  Step(Error error) : error_(std::move(error)) {}  // NOLINT: failures convert as for Step
  bool ok() const { return !error_.has_value(); }
  // Moves the error out, so it may be called once, and only after ok() returned false: with no
  // error held, the dereference is undefined.
  Error error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

constexpr std::uint8_t kUnknown = 0;  // the type of a value popped from an unreachable stack

// One operand-stack value: the slot it is in (its own, or a local's), or a constant not yet
// written anywhere.
struct Entry {
  std::uint8_t type = kUnknown;
  // For a constant this is the entry's own slot, where the value goes once it is written.
  std::uint32_t slot = 0;
  bool constant = false;
  // Raw bits, meaningful only while constant is set. A 32-bit value is zero-extended.
  std::uint64_t value = 0;
};

struct Patch {
  bool table = false;    // a branch table entry
  bool field_a = false;  // an instruction's a (a compare-and-branch), else its imm
  // An index into branch_tables or code. A pointer would not do, since both vectors grow while the
  // patch waits.
  std::uint32_t index = 0;
};

enum class CtrlKind : std::uint8_t { Function, Block, Loop, If, Else };

struct Ctrl {
  CtrlKind kind = CtrlKind::Block;
  std::vector<ValType> params;
  std::vector<ValType> results;
  std::uint32_t height = 0;    // stack height below the block's parameters
  bool unreachable = false;    // the rest of the block cannot run: its stack is polymorphic
  bool dead = false;           // the whole block cannot run: it is checked but makes no code
  std::uint32_t label_pc = 0;  // loops: the code position a branch jumps back to
  std::vector<Patch> patches;  // forward branches to the end
  // The BrUnless that a live if starts with, kept until else or end gives it a target.
  std::optional<std::uint32_t> else_jump;

  const std::vector<ValType>& label_types() const {
    // A branch to a loop goes back to its start and so has to supply the parameters; a branch to
    // another kind of block leaves it with the results.
    return kind == CtrlKind::Loop ? params : results;
  }
};

struct NumInfo {
  Op op;
  std::uint8_t in;   // operand type; 0 for an opcode that is not a plain numeric one
  std::uint8_t out;  // result type
  bool binary;
  bool identity;  // a reinterpretation: the same bits under another type
};

constexpr auto I32 = static_cast<std::uint8_t>(ValType::I32);
constexpr auto I64 = static_cast<std::uint8_t>(ValType::I64);
constexpr auto F32 = static_cast<std::uint8_t>(ValType::F32);
constexpr auto F64 = static_cast<std::uint8_t>(ValType::F64);

// Opcodes 0x45 to 0xc4, in order.
const NumInfo kNumeric[] = {
    {Op::I32Eqz, I32, I32, false, false},
    {Op::I32Eq, I32, I32, true, false},
    {Op::I32Ne, I32, I32, true, false},
    {Op::I32LtS, I32, I32, true, false},
    {Op::I32LtU, I32, I32, true, false},
    {Op::I32GtS, I32, I32, true, false},
    {Op::I32GtU, I32, I32, true, false},
    {Op::I32LeS, I32, I32, true, false},
    {Op::I32LeU, I32, I32, true, false},
    {Op::I32GeS, I32, I32, true, false},
    {Op::I32GeU, I32, I32, true, false},
    {Op::I64Eqz, I64, I32, false, false},
    {Op::I64Eq, I64, I32, true, false},
    {Op::I64Ne, I64, I32, true, false},
    {Op::I64LtS, I64, I32, true, false},
    {Op::I64LtU, I64, I32, true, false},
    {Op::I64GtS, I64, I32, true, false},
    {Op::I64GtU, I64, I32, true, false},
    {Op::I64LeS, I64, I32, true, false},
    {Op::I64LeU, I64, I32, true, false},
    {Op::I64GeS, I64, I32, true, false},
    {Op::I64GeU, I64, I32, true, false},
    {Op::F32Eq, F32, I32, true, false},
    {Op::F32Ne, F32, I32, true, false},
    {Op::F32Lt, F32, I32, true, false},
    {Op::F32Gt, F32, I32, true, false},
    {Op::F32Le, F32, I32, true, false},
    {Op::F32Ge, F32, I32, true, false},
    {Op::F64Eq, F64, I32, true, false},
    {Op::F64Ne, F64, I32, true, false},
    {Op::F64Lt, F64, I32, true, false},
    {Op::F64Gt, F64, I32, true, false},
    {Op::F64Le, F64, I32, true, false},
    {Op::F64Ge, F64, I32, true, false},
    {Op::I32Clz, I32, I32, false, false},
    {Op::I32Ctz, I32, I32, false, false},
    {Op::I32Popcnt, I32, I32, false, false},
    {Op::I32Add, I32, I32, true, false},
    {Op::I32Sub, I32, I32, true, false},
    {Op::I32Mul, I32, I32, true, false},
    {Op::I32DivS, I32, I32, true, false},
    {Op::I32DivU, I32, I32, true, false},
    {Op::I32RemS, I32, I32, true, false},
    {Op::I32RemU, I32, I32, true, false},
    {Op::I32And, I32, I32, true, false},
    {Op::I32Or, I32, I32, true, false},
    {Op::I32Xor, I32, I32, true, false},
    {Op::I32Shl, I32, I32, true, false},
    {Op::I32ShrS, I32, I32, true, false},
    {Op::I32ShrU, I32, I32, true, false},
    {Op::I32Rotl, I32, I32, true, false},
    {Op::I32Rotr, I32, I32, true, false},
    {Op::I64Clz, I64, I64, false, false},
    {Op::I64Ctz, I64, I64, false, false},
    {Op::I64Popcnt, I64, I64, false, false},
    {Op::I64Add, I64, I64, true, false},
    {Op::I64Sub, I64, I64, true, false},
    {Op::I64Mul, I64, I64, true, false},
    {Op::I64DivS, I64, I64, true, false},
    {Op::I64DivU, I64, I64, true, false},
    {Op::I64RemS, I64, I64, true, false},
    {Op::I64RemU, I64, I64, true, false},
    {Op::I64And, I64, I64, true, false},
    {Op::I64Or, I64, I64, true, false},
    {Op::I64Xor, I64, I64, true, false},
    {Op::I64Shl, I64, I64, true, false},
    {Op::I64ShrS, I64, I64, true, false},
    {Op::I64ShrU, I64, I64, true, false},
    {Op::I64Rotl, I64, I64, true, false},
    {Op::I64Rotr, I64, I64, true, false},
    {Op::F32Abs, F32, F32, false, false},
    {Op::F32Neg, F32, F32, false, false},
    {Op::F32Ceil, F32, F32, false, false},
    {Op::F32Floor, F32, F32, false, false},
    {Op::F32Trunc, F32, F32, false, false},
    {Op::F32Nearest, F32, F32, false, false},
    {Op::F32Sqrt, F32, F32, false, false},
    {Op::F32Add, F32, F32, true, false},
    {Op::F32Sub, F32, F32, true, false},
    {Op::F32Mul, F32, F32, true, false},
    {Op::F32Div, F32, F32, true, false},
    {Op::F32Min, F32, F32, true, false},
    {Op::F32Max, F32, F32, true, false},
    {Op::F32Copysign, F32, F32, true, false},
    {Op::F64Abs, F64, F64, false, false},
    {Op::F64Neg, F64, F64, false, false},
    {Op::F64Ceil, F64, F64, false, false},
    {Op::F64Floor, F64, F64, false, false},
    {Op::F64Trunc, F64, F64, false, false},
    {Op::F64Nearest, F64, F64, false, false},
    {Op::F64Sqrt, F64, F64, false, false},
    {Op::F64Add, F64, F64, true, false},
    {Op::F64Sub, F64, F64, true, false},
    {Op::F64Mul, F64, F64, true, false},
    {Op::F64Div, F64, F64, true, false},
    {Op::F64Min, F64, F64, true, false},
    {Op::F64Max, F64, F64, true, false},
    {Op::F64Copysign, F64, F64, true, false},
    {Op::I32WrapI64, I64, I32, false, false},
    {Op::I32TruncF32S, F32, I32, false, false},
    {Op::I32TruncF32U, F32, I32, false, false},
    {Op::I32TruncF64S, F64, I32, false, false},
    {Op::I32TruncF64U, F64, I32, false, false},
    {Op::I64ExtendI32S, I32, I64, false, false},
    {Op::I64ExtendI32U, I32, I64, false, false},
    {Op::I64TruncF32S, F32, I64, false, false},
    {Op::I64TruncF32U, F32, I64, false, false},
    {Op::I64TruncF64S, F64, I64, false, false},
    {Op::I64TruncF64U, F64, I64, false, false},
    {Op::F32ConvertI32S, I32, F32, false, false},
    {Op::F32ConvertI32U, I32, F32, false, false},
    {Op::F32ConvertI64S, I64, F32, false, false},
    {Op::F32ConvertI64U, I64, F32, false, false},
    {Op::F32DemoteF64, F64, F32, false, false},
    {Op::F64ConvertI32S, I32, F64, false, false},
    {Op::F64ConvertI32U, I32, F64, false, false},
    {Op::F64ConvertI64S, I64, F64, false, false},
    {Op::F64ConvertI64U, I64, F64, false, false},
    {Op::F64PromoteF32, F32, F64, false, false},
    {Op::Copy, F32, I32, false, true},
    {Op::Copy, F64, I64, false, true},
    {Op::Copy, I32, F32, false, true},
    {Op::Copy, I64, F64, false, true},
    {Op::I32Extend8S, I32, I32, false, false},
    {Op::I32Extend16S, I32, I32, false, false},
    {Op::I64Extend8S, I64, I64, false, false},
    {Op::I64Extend16S, I64, I64, false, false},
    {Op::I64Extend32S, I64, I64, false, false},
};
// Rows are found by opcode - 0x45, so a missing or extra row would shift those after it. 0xc4 -
// 0x45 + 1 is 128. The check counts rows but cannot notice two that are swapped.
static_assert(sizeof kNumeric / sizeof kNumeric[0] == 0xc4 - 0x45 + 1);

// type is the type on the operand stack, and log_size is the access width as a power of two, which
// is also the largest alignment allowed: i64.load16_u has I64 and 1, for two bytes. An Op is
// shared where the bits agree. Load32 serves i32, f32 and i64.load32_u, so it has to leave the
// upper half of the slot zero.
struct MemInfo {
  Op op;
  std::uint8_t type;
  std::uint8_t log_size;
  bool store;
};

// Opcodes 0x28 to 0x3e, in order.
const MemInfo kMemoryOps[] = {
    {Op::Load32, I32, 2, false},    {Op::Load64, I64, 3, false},    {Op::Load32, F32, 2, false},
    {Op::Load64, F64, 3, false},    {Op::Load8S32, I32, 0, false},  {Op::Load8U, I32, 0, false},
    {Op::Load16S32, I32, 1, false}, {Op::Load16U, I32, 1, false},   {Op::Load8S64, I64, 0, false},
    {Op::Load8U, I64, 0, false},    {Op::Load16S64, I64, 1, false}, {Op::Load16U, I64, 1, false},
    {Op::Load32S64, I64, 2, false}, {Op::Load32, I64, 2, false},    {Op::Store32, I32, 2, true},
    {Op::Store64, I64, 3, true},    {Op::Store32, F32, 2, true},    {Op::Store64, F64, 3, true},
    {Op::Store8, I32, 0, true},     {Op::Store16, I32, 1, true},    {Op::Store8, I64, 0, true},
    {Op::Store16, I64, 1, true},    {Op::Store32, I64, 2, true},
};
// Indexed by opcode - 0x28, which makes 23 rows.
static_assert(sizeof kMemoryOps / sizeof kMemoryOps[0] == 0x3e - 0x28 + 1);

// Saturating truncations, 0xfc 0 to 7.
const NumInfo kSaturating[] = {
    {Op::I32TruncSatF32S, F32, I32, false, false}, {Op::I32TruncSatF32U, F32, I32, false, false},
    {Op::I32TruncSatF64S, F64, I32, false, false}, {Op::I32TruncSatF64U, F64, I32, false, false},
    {Op::I64TruncSatF32S, F32, I64, false, false}, {Op::I64TruncSatF32U, F32, I64, false, false},
    {Op::I64TruncSatF64S, F64, I64, false, false}, {Op::I64TruncSatF64U, F64, I64, false, false},
};

std::string type_text(std::uint8_t t) {
  return t == kUnknown ? "anything" : type_name(static_cast<ValType>(t));
}

// Walks the body once with two stacks: stack_ for operand values and ctrls_ for the open blocks,
// the function's own at index 0. Types are checked in all code, but instructions are emitted only
// where live() holds. Work is put off where it can be: constants and local reads stay as notes in
// stack_, forward jumps wait as patches in their target block, and last_result_ remembers an
// instruction that may still be changed.
class Translator {
 public:
  Translator(const BodyContext& context, std::uint32_t func_index,
             std::span<const std::uint8_t> body, std::size_t body_offset)
      : ctx_(context), m_(context.module), type_(m_.func_type(func_index)), r_(body, body_offset) {
    out_.type_index = m_.func_types[func_index];
  }

  // Moves out_ into the result, so a Translator serves for a single call.
  Result<FunctionCode> run();

 private:
  // op_at_ is where the current opcode starts, so a bad operand is reported at the instruction it
  // belongs to.
  Error fail(const std::string& what) const {
    return Error("at byte " + std::to_string(op_at_) + ": " + what);
  }

  // With 3 locals, height 0 is slot 3 and height 2 is slot 5.
  std::uint32_t natural(std::size_t height) const {
    return nlocals_ + static_cast<std::uint32_t>(height);
  }
  // Looks at the innermost block alone. That is enough, because a block opened where code cannot
  // run is marked dead, and so in turn are the blocks inside it. ctrls_ must not be empty.
  bool live() const { return !ctrls_.back().unreachable && !ctrls_.back().dead; }

  // Pushes a value in its own slot. A stack that grows past the bound is refused after the
  // instruction that grew it.
  void push(std::uint8_t type) {
    // push returns nothing, so the refusal is left in a flag that run() reads after each
    // instruction.
    if (stack_.size() >= ctx_.bounds.stack_height) too_deep_ = true;
    stack_.push_back({type, natural(stack_.size())});
    // Values pushed in unreachable code count as well; run() sizes the frame from this.
    max_height_ = std::max<std::size_t>(max_height_, stack_.size());
  }
  void push(ValType type) { push(static_cast<std::uint8_t>(type)); }
  // A constant is kept on the stack and written only where it is needed.
  void push_constant(ValType type, std::uint64_t value) {
    push(type);
    // Where no code is made there is nothing to write later, so the entry stays a plain one.
    if (live()) {
      stack_.back().constant = true;
      stack_.back().value = value;
    }
  }

  Result<Entry> pop() {
    const Ctrl& c = ctrls_.back();
    if (stack_.size() == c.height) {
      // Values below c.height belong to the enclosing blocks and are out of reach. A polymorphic
      // stack instead yields as many values of unknown type as are asked for, while stack_ stays
      // at c.height.
      if (c.unreachable) return Entry{kUnknown, natural(stack_.size())};
      return fail("an instruction needs a value the stack does not hold");
    }
    Entry e = stack_.back();
    stack_.pop_back();
    // The write goes through emit_result, not emit, so that in `i32.const 5, local.set 0` the
    // Const can be retargeted to write local 0 itself.
    if (e.constant) {
      // Written into its own slot just before the instruction that takes it.
      if (live()) emit_result(Op::Const, e.slot, 0, 0, e.value);
      e.constant = false;
    }
    return e;
  }
  Result<Entry> pop(std::uint8_t expected) {
    VELMOR_TRY_ASSIGN(const Entry e, pop());
    // An unknown type on either side matches. This covers both values from a polymorphic stack and
    // callers that accept any type.
    if (e.type != expected && e.type != kUnknown && expected != kUnknown) {
      return fail("type mismatch: " + type_text(expected) + " needed, " + type_text(e.type) +
                  " found");
    }
    return e;
  }
  Result<Entry> pop(ValType expected) { return pop(static_cast<std::uint8_t>(expected)); }

  // Checks that the top of the stack holds these types (the label or block types), without
  // popping them.
  Step check_top(const std::vector<ValType>& types) {
    // Works by popping and putting back, which leaves two traces: constants among the values have
    // been written to their slots, and on a polymorphic stack the missing values now exist as
    // unknown entries. After success a caller can therefore rely on at least types.size() entries
    // above the block's height.
    std::vector<Entry> popped;
    for (std::size_t i = types.size(); i-- > 0;) {
      auto e = pop(types[i]);
      if (!e) {
        for (auto it = popped.rbegin(); it != popped.rend(); ++it) stack_.push_back(*it);
        return std::move(e).error();
      }
      popped.push_back(*e);
    }
    // popped has the top of the stack first, so it goes back in reverse.
    for (auto it = popped.rbegin(); it != popped.rend(); ++it) stack_.push_back(*it);
    return {};
  }

  std::uint32_t emit(Op op, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0,
                     std::uint64_t imm = 0) {
    // Cleared by each new instruction, so last_result_ can only name the latest one.
    last_result_.reset();
    Instr in;
    in.op = static_cast<std::uint16_t>(op);
    in.a = a;
    in.b = b;
    in.c = c;
    in.imm = imm;
    out_.code.push_back(in);
    // An index, which stays right when code grows; patches and else_jump keep it.
    return static_cast<std::uint32_t>(out_.code.size() - 1);
  }
  // An operation that writes one result into slot a, which a following local.set may retarget.
  void emit_result(Op op, std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0,
                   std::uint64_t imm = 0) {
    const std::uint32_t at = emit(op, a, b, c, imm);
    // Set after the call, because emit clears it.
    last_result_ = at;
  }
  // The position the next instruction will get.
  std::uint32_t pc() const { return static_cast<std::uint32_t>(out_.code.size()); }
  // Called where a jump can land. The instruction before such a point is just one of the ways to
  // reach it, so it must not be changed any more. If a block's result comes either from its last
  // add or from a br inside it, a local.set after the block has to copy the slot; retargeting the
  // add would miss the path through the br.
  void bind_here() { last_result_.reset(); }

  // Brings entry i into its own slot with a Const or a Copy; an entry that is already there costs
  // nothing. Where code cannot run, only the bookkeeping changes.
  void materialize(std::size_t i) {
    Entry& e = stack_[i];
    if (e.constant) {
      if (live()) emit(Op::Const, e.slot, 0, 0, e.value);
      e.constant = false;
    } else if (e.slot != natural(i)) {
      if (live()) emit(Op::Copy, natural(i), e.slot);
      e.slot = natural(i);
    }
  }
  void materialize_from(std::size_t first) {
    for (std::size_t i = first; i < stack_.size(); ++i) materialize(i);
  }
  // Needed before a local is overwritten: entries that still name the local stand for its old
  // value, so they are copied out first.
  void materialize_local(std::uint32_t local) {
    for (std::size_t i = 0; i < stack_.size(); ++i) {
      if (stack_[i].slot == local) materialize(i);
    }
  }

  Result<std::vector<ValType>> block_type(std::vector<ValType>* params);
  // Takes an index into ctrls_, as label() returns it, not the relative depth read from the body.
  // The same goes for emit_branch_if.
  Step emit_branch(std::uint32_t depth);
  Step emit_branch_if(std::uint32_t cond_slot, std::uint32_t depth);
  bool needs_copies(const Ctrl& target) const;
  void emit_copies(const Ctrl& target);
  // Fills in a forward jump once its target is known. A fused compare-and-branch has its target in
  // a, which is free because no result is stored, while its imm can still hold the constant
  // compared with.
  void patch(const Patch& p, std::uint32_t target) {
    if (p.table) {
      out_.branch_tables[p.index] = target;
    } else if (p.field_a) {
      out_.code[p.index].a = target;
    } else {
      out_.code[p.index].imm = target;
    }
  }
  // Depth 0 is the innermost block. With 4 entries in ctrls_, depth 1 gives index 2 and depth 3
  // gives index 0, the function itself.
  Result<std::uint32_t> label(std::uint32_t depth) const {
    if (depth >= ctrls_.size()) return fail("unknown label " + std::to_string(depth));
    return static_cast<std::uint32_t>(ctrls_.size() - 1 - depth);
  }
  Step push_ctrl(CtrlKind kind, std::vector<ValType> params, std::vector<ValType> results) {
    // The function's own entry is not counted: with a bound of 2, the function and two nested
    // blocks pass and a third block is refused.
    if (ctrls_.size() > ctx_.bounds.nesting) {
      return fail("blocks nest deeper than " + std::to_string(ctx_.bounds.nesting));
    }
    Ctrl c;
    c.kind = kind;
    // The parameters must already be on the stack, or the subtraction would wrap. The block cases
    // call check_top first for this reason.
    c.height = static_cast<std::uint32_t>(stack_.size() - params.size());
    c.params = std::move(params);
    c.results = std::move(results);
    // This can move the elements of ctrls_, so a Ctrl reference taken before the call must not be
    // used after it.
    ctrls_.push_back(std::move(c));
    return {};
  }
  Step local_write(bool tee);
  Step instruction(std::uint8_t op);
  Step prefixed();
  Step memarg(std::uint8_t log_size, std::uint64_t* offset);
  Step need_memory() const {
    if (m_.memories.empty()) return fail("no memory is declared");
    return {};
  }
  Result<std::uint32_t> table_index() {
    VELMOR_TRY_ASSIGN(const std::uint32_t t, r_.u32());
    if (t >= m_.tables.size()) return fail("unknown table " + std::to_string(t));
    return t;
  }
  Result<std::uint32_t> elem_index() {
    VELMOR_TRY_ASSIGN(const std::uint32_t e, r_.u32());
    if (e >= m_.elements.size()) return fail("unknown element segment " + std::to_string(e));
    return e;
  }
  Result<std::uint32_t> data_index() {
    VELMOR_TRY_ASSIGN(const std::uint32_t d, r_.u32());
    // In a module the data section comes after the code, so the number of segments is known here
    // only if a data count section announced it.
    if (!ctx_.has_data_count) return fail("data segments are used without a data count section");
    if (d >= ctx_.data_count) return fail("unknown data segment " + std::to_string(d));
    return d;
  }
  Step zero_byte(const char* what) {
    VELMOR_TRY_ASSIGN(const std::uint8_t b, r_.u8());
    if (b != 0)
      return fail(std::string(what) +
                  " names a memory other than 0: multiple memories are not run");
    return {};
  }
  // The arguments are in their own slots; the callee's frame starts at the first of them and its
  // results come back in the same place.
  Step push_results(const FuncType& callee) {
    for (const ValType t : callee.results) push(t);
    return {};
  }

  // The context must outlive the Translator, which keeps a reference to it. Members are
  // initialised in the order declared here, so m_ has to stand before type_, whose initialiser
  // calls it.
  const BodyContext& ctx_;
  const Module& m_;
  const FuncType& type_;
  Reader r_;
  FunctionCode out_;
  std::vector<ValType> local_types_;
  std::uint32_t nlocals_ = 0;
  std::vector<Entry> stack_;
  std::vector<Ctrl> ctrls_;
  // The greatest size stack_ has reached, kept after the values are popped again.
  std::size_t max_height_ = 0;
  // Index of the latest instruction, if it writes one result to slot a and no jump lands after it.
  // local_write may then change where it writes, and emit_branch_if may turn it into a branch.
  std::optional<std::uint32_t> last_result_;
  std::size_t op_at_ = 0;
  bool too_deep_ = false;
};

// Gives back the result types of a block. *params is written only in the type index form, so
// callers pass it in empty.
Result<std::vector<ValType>> Translator::block_type(std::vector<ValType>* params) {
  if (r_.at_end()) return fail("unexpected end");
  // The byte is looked at without being taken, since the type index and value type forms read it
  // again.
  const std::uint8_t first = *r_.here();
  if (first == 0x40) {
    VELMOR_CHECK(r_.u8());
    return std::vector<ValType>{};
  }
  // In signed LEB128, bit 7 clear ends the number and bit 6 is its sign. 0x7f masks to 0x40 and is
  // a value type; 0x05 masks to 0 and is type index 5. Index 64 is written 0xc0 0x00 and masks to
  // 0xc0, so it is not mistaken for a type.
  if ((first & 0xc0U) == 0x40) {  // a one-byte negative number: a value type
    VELMOR_TRY_ASSIGN(const ValType t, r_.val_type());
    return std::vector<ValType>{t};
  }
  VELMOR_TRY_ASSIGN(const std::int64_t index, r_.s33());
  if (index < 0 || static_cast<std::uint64_t>(index) >= m_.types.size()) {
    return fail("unknown block type " + std::to_string(index));
  }
  const FuncType& t = m_.types[static_cast<std::size_t>(index)];
  *params = t.params;
  return t.results;
}

// Tells whether a branch needs code of its own before the jump. If not, a conditional branch or a
// table entry can lead straight to the target. The function's block counts as needing it, because
// leaving the function takes a Return instruction. The label's values must already be on the
// stack, as check_top ensures.
bool Translator::needs_copies(const Ctrl& target) const {
  if (target.kind == CtrlKind::Function) return true;
  const std::size_t n = target.label_types().size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t from = stack_.size() - n + k;
    if (stack_[from].constant || stack_[from].slot != natural(target.height + k)) return true;
  }
  return false;
}

void Translator::emit_copies(const Ctrl& target) {
  const std::size_t n = target.label_types().size();
  // Lowest value first. A destination is not above its source, so no value is overwritten before
  // it is read. With 2 locals, moving heights 2 and 3 down to height 1 gives slot 3 from slot 4,
  // then slot 4 from slot 5; in the other order the value in slot 4 would be lost.
  for (std::size_t k = 0; k < n; ++k) {
    const Entry& e = stack_[stack_.size() - n + k];
    const std::uint32_t to = natural(target.height + k);
    if (e.constant) {
      emit(Op::Const, to, 0, 0, e.value);
    } else if (e.slot != to) {
      emit(Op::Copy, to, e.slot);
    }
  }
}

// An unconditional jump to a label, with the label's values moved into place first. A branch to
// the function's own block returns.
Step Translator::emit_branch(std::uint32_t index) {
  Ctrl& target = ctrls_[index];
  if (target.kind == CtrlKind::Function) {
    const std::size_t n = target.results.size();
    // This changes stack_, not just the code. A caller whose code goes on after the branch has to
    // save the stack and restore it.
    materialize_from(stack_.size() - n);
    emit(Op::Return, natural(stack_.size() - n), static_cast<std::uint32_t>(n));
    return {};
  }
  emit_copies(target);
  if (target.kind == CtrlKind::Loop) {
    // label_pc is the position of the LoopCheck, and the jump goes to the instruction after it. A
    // live branch implies that the loop was entered live, so the LoopCheck has been emitted.
    emit(Op::BrLoop, 0, 0, 0, target.label_pc + 1);
  } else {
    // The jump's imm stays 0 until the target block's end patches it.
    target.patches.push_back({false, false, emit(Op::Br)});
  }
  return {};
}

Step Translator::emit_branch_if(std::uint32_t cond_slot, std::uint32_t index) {
  Ctrl& target = ctrls_[index];
  if (!needs_copies(target)) {
    // A comparison made just now for this branch alone becomes part of it.
    const Op fused = last_result_ && out_.code[*last_result_].a == cond_slot &&
                             cond_slot == natural(stack_.size())
                         ? fused_branch_form(static_cast<Op>(out_.code[*last_result_].op))
                         : Op::Count;
    // Op::Count means there is no fused form. The tests above also require the result to be in the
    // condition's own, just popped slot. No local and no stack entry refers to it then, so the
    // comparison may stop storing it.
    if (fused != Op::Count) {
      Instr& in = out_.code[*last_result_];
      in.op = static_cast<std::uint16_t>(fused);
      last_result_.reset();
      if (target.kind == CtrlKind::Loop) {
        // a held the result slot and is reused for the target; the operands of the comparison stay
        // where they were. pad is set for the jump back to a loop only.
        in.a = target.label_pc + 1;
        in.pad = 1;
      } else {
        in.a = 0;
        // last_result_ has been reset by now, so the index is worked out from the instruction's
        // address.
        target.patches.push_back({false, true, static_cast<std::uint32_t>(&in - out_.code.data())});
      }
      return {};
    }
    if (target.kind == CtrlKind::Loop) {
      emit(Op::BrIfLoop, cond_slot, 0, 0, target.label_pc + 1);
    } else {
      const std::uint32_t at = emit(Op::BrIf, cond_slot);
      target.patches.push_back({false, false, at});
    }
    return {};
  }
  // The values stay on the stack when the branch is not taken, so the moves happen only on the
  // taken path; a pending local read is left as it is for the fall-through.
  const std::uint32_t skip = emit(Op::BrUnless, cond_slot);
  // emit_branch may note entries as moved to their own slots, but on the fall-through path those
  // moves do not run. The saved entries still say where the values really are.
  const std::vector<Entry> saved = stack_;
  VELMOR_CHECK(emit_branch(index));
  stack_ = saved;
  // A zero condition lands here, past the moves and the jump.
  out_.code[skip].imm = pc();
  bind_here();
  return {};
}

// Serves local.set and local.tee. With 2 locals, `local.get 0, local.get 1, i32.add, local.set 0`
// first makes an add that writes slot 2; the set then changes its a to 0 and no Copy is needed.
Step Translator::local_write(bool tee) {
  VELMOR_TRY_ASSIGN(const std::uint32_t index, r_.u32());
  if (index >= nlocals_) return fail("unknown local " + std::to_string(index));
  // Popped before materialize_local runs, so a value that names this same local is not copied out
  // for nothing.
  VELMOR_TRY_ASSIGN(const Entry v, pop(local_types_[index]));
  // A Copy made here clears last_result_, which rules out retargeting below. That is needed: the
  // producer runs before the Copy and would destroy the old value. With 2 locals, `local.get 0,
  // i32.const 7, local.set 0` gives Const into slot 3, Copy of slot 0 into slot 2, then Copy of
  // slot 3 into slot 0.
  materialize_local(index);
  // Storing a local into itself, as in `local.get 0, local.set 0`, makes no code.
  if (live() && v.slot != index) {
    const bool fresh_result = last_result_.has_value() && out_.code[*last_result_].a == v.slot &&
                              v.slot == natural(stack_.size());
    if (fresh_result) {
      out_.code[*last_result_].a = index;
    } else {
      emit(Op::Copy, index, v.slot);
    }
  }
  last_result_.reset();
  if (tee) {
    // What tee leaves on the stack is a pending read of the local just written, so it costs no
    // copy.
    push(local_types_[index]);
    stack_.back().slot = index;
  }
  return {};
}

Step Translator::memarg(std::uint8_t log_size, std::uint64_t* offset) {
  VELMOR_CHECK(need_memory());
  // The alignment is an exponent: 2 stands for four bytes. Bit 0x40 is tested before the size, or
  // it would be reported as too large an alignment.
  VELMOR_TRY_ASSIGN(const std::uint32_t align, r_.u32());
  if ((align & 0x40U) != 0)
    return fail(
        "a memory index in an access belongs to multiple memories, which this engine does not run");
  if (align > log_size) return fail("alignment must not be larger than natural");
  VELMOR_TRY_ASSIGN(const std::uint32_t off, r_.u32());
  *offset = off;
  return {};
}

Result<FunctionCode> Translator::run() {
  // Locals: the parameters, then the declared groups.
  local_types_ = type_.params;
  VELMOR_TRY_ASSIGN(const std::uint32_t groups, r_.count(ctx_.bounds.locals, "local groups", 2));
  // Held in 64 bits because the counts come from the body: two groups of 0x80000000 locals would
  // add up to 0 in 32 bits. The bound is tested before the insert, so an excessive count does not
  // allocate.
  std::uint64_t total = type_.params.size();
  for (std::uint32_t g = 0; g < groups; ++g) {
    VELMOR_TRY_ASSIGN(const std::uint32_t n, r_.u32());
    total += n;
    if (total > ctx_.bounds.locals) {
      return r_.fail("more than " + std::to_string(ctx_.bounds.locals) + " locals");
    }
    VELMOR_TRY_ASSIGN(const ValType t, r_.val_type());
    local_types_.insert(local_types_.end(), n, t);
  }
  nlocals_ = static_cast<std::uint32_t>(local_types_.size());
  stack_.reserve(16);
  ctrls_.reserve(8);
  out_.params = static_cast<std::uint32_t>(type_.params.size());
  out_.locals = nlocals_;
  // The function's parameters are locals, not stack values, so its block takes none and starts at
  // height 0.
  VELMOR_CHECK(push_ctrl(CtrlKind::Function, {}, type_.results));

  // ctrls_ becomes empty at the end that closes the function's own block. Bytes after that point
  // are refused below.
  while (!ctrls_.empty()) {
    op_at_ = r_.offset();
    VELMOR_TRY_ASSIGN(const std::uint8_t op, r_.u8());
    VELMOR_CHECK(instruction(op));
    // Checked here, once per instruction, because push itself cannot fail.
    if (too_deep_) {
      return fail("the operand stack grows past " + std::to_string(ctx_.bounds.stack_height) +
                  " values");
    }
  }
  if (!r_.at_end()) return r_.fail("code after the end of the function");
  out_.frame_slots = nlocals_ + static_cast<std::uint32_t>(max_height_) + 1;
  // Handlers are looked up last, because emit_branch_if can change the op of an instruction that
  // is already in place.
  const void* const* handlers = dispatch_table();
  for (Instr& in : out_.code) in.handler = handlers[in.op];
  return std::move(out_);
}

// The usual order is to read the immediates, pop the operands, push the result, then emit if the
// code is live. Popping has to come before emitting, since pop can itself emit the Const that the
// instruction reads.
Step Translator::instruction(std::uint8_t op) {
  if (op >= 0x45 && op <= 0xc4) {
    const NumInfo& info = kNumeric[op - 0x45];
    // immediate_form gives Op::Count for an operation that has no such form.
    const Op imm_op = info.binary ? immediate_form(info.op) : Op::Count;
    // The constant goes into the instruction instead of a slot, so pop(), which would write it, is
    // passed over and its checks are made here. On a wrong type the next branch runs instead and
    // pop reports the error. With 1 local, `local.get 0, i32.const 5, i32.add` becomes one
    // instruction with a = 1, b = 0 and imm = 5.
    if (imm_op != Op::Count && live() && stack_.size() > ctrls_.back().height &&
        stack_.back().constant && stack_.back().type == info.in) {
      const std::uint64_t value = stack_.back().value;
      stack_.pop_back();
      VELMOR_TRY_ASSIGN(const Entry lhs, pop(info.in));
      push(info.out);
      emit_result(imm_op, stack_.back().slot, lhs.slot, 0, value);
    } else if (info.binary) {
      // The right operand is on top, so it comes off first.
      VELMOR_TRY_ASSIGN(const Entry rhs, pop(info.in));
      VELMOR_TRY_ASSIGN(const Entry lhs, pop(info.in));
      push(info.out);
      // The result takes the height of the left operand, so a and b can be the same slot. The
      // operation has to read its operands before it writes.
      if (live()) emit_result(info.op, stack_.back().slot, lhs.slot, rhs.slot);
    } else if (info.identity) {
      VELMOR_TRY_ASSIGN(const Entry v, pop(info.in));
      push(info.out);
      // No code is made: the new entry keeps the old slot, even when that is a local's.
      // materialize_local finds entries by slot, so a later write to the local still copies this
      // one out first.
      stack_.back().slot = v.slot;
    } else {
      VELMOR_TRY_ASSIGN(const Entry v, pop(info.in));
      push(info.out);
      if (live()) emit_result(info.op, stack_.back().slot, v.slot);
    }
    return {};
  }
  if (op >= 0x28 && op <= 0x3e) {
    const MemInfo& info = kMemoryOps[op - 0x28];
    std::uint64_t offset = 0;
    VELMOR_CHECK(memarg(info.log_size, &offset));
    if (info.store) {
      // The value to store lies above its address.
      VELMOR_TRY_ASSIGN(const Entry v, pop(info.type));
      VELMOR_TRY_ASSIGN(const Entry addr, pop(ValType::I32));
      if (live()) emit(info.op, addr.slot, v.slot, 0, offset);
    } else {
      VELMOR_TRY_ASSIGN(const Entry addr, pop(ValType::I32));
      push(info.type);
      if (live()) emit_result(info.op, stack_.back().slot, addr.slot, 0, offset);
    }
    return {};
  }
  switch (op) {
    case 0x00:  // unreachable
      // Emitted before the flag below is set, since live() is false from then on.
      if (live()) emit(Op::Unreachable);
      stack_.resize(ctrls_.back().height);
      ctrls_.back().unreachable = true;
      return {};
    case 0x01:  // nop
      return {};
    case 0x02:    // block
    case 0x03:    // loop
    case 0x04: {  // if
      std::vector<ValType> params;
      VELMOR_TRY_ASSIGN(std::vector<ValType> results, block_type(&params));
      std::optional<Entry> cond;
      if (op == 0x04) {
        // The condition lies above the block's parameters, so it is taken before they are checked.
        VELMOR_TRY_ASSIGN(cond, pop(ValType::I32));
      }
      VELMOR_CHECK(check_top(params));
      // The whole stack is written out, not just the parameters. A value left pending could
      // otherwise be saved on one path through the block and not on another: in `local.get 0,
      // block, ..., br_if 0, ..., local.set 0, end` the Copy that saves the old local 0 would
      // stand after the br_if and be skipped when it is taken.
      materialize_from(0);
      // Asked before push_ctrl, because live() looks at the innermost block and that is about to
      // change.
      const bool was_live = live();
      VELMOR_CHECK(push_ctrl(op == 0x02   ? CtrlKind::Block
                             : op == 0x03 ? CtrlKind::Loop
                                          : CtrlKind::If,
                             std::move(params), std::move(results)));
      Ctrl& c = ctrls_.back();
      bind_here();
      if (op == 0x03) {
        // Taken before the LoopCheck is emitted, so label_pc is the LoopCheck's own position.
        c.label_pc = pc();
        if (was_live) emit(Op::LoopCheck);
      } else if (op == 0x04 && was_live) {
        // The target is not known yet; else or end fills it in through else_jump.
        c.else_jump = emit(Op::BrUnless, cond->slot);
      }
      c.dead = !was_live;
      return {};
    }
    case 0x05: {  // else
      Ctrl& c = ctrls_.back();
      if (c.kind != CtrlKind::If) return fail("else without if");
      VELMOR_CHECK(check_top(c.results));
      if (stack_.size() != c.height + c.results.size())
        return fail("values left on the stack at else");
      // The first arm ends with its results in their own slots and a jump over the else arm, which
      // waits as a patch for the end.
      if (live()) {
        materialize_from(c.height);
        c.patches.push_back({false, false, emit(Op::Br)});
      }
      // Set after the jump above was emitted, so a false condition lands on the first instruction
      // of the else arm.
      if (c.else_jump) out_.code[*c.else_jump].imm = pc();
      c.else_jump.reset();
      stack_.resize(c.height);
      // The parameters are back in their own slots. They were put there before the condition was
      // tested, and when this arm runs the first one has not.
      for (const ValType t : c.params) push(t);
      c.kind = CtrlKind::Else;
      // dead stays as it was: if the whole if cannot run, neither can its else arm.
      c.unreachable = false;
      bind_here();
      return {};
    }
    case 0x0b: {  // end
      Ctrl& c = ctrls_.back();
      VELMOR_CHECK(check_top(c.results));
      if (stack_.size() != c.height + c.results.size()) {
        return fail("values left on the stack at the end of a block");
      }
      // Without an else, a false condition passes the parameters straight on as the results, so
      // the types must be the same. An if that had an else has the kind Else by now and is not
      // held to this.
      if (c.kind == CtrlKind::If && c.params != c.results) {
        return fail("an if without else must give back what it takes");
      }
      if (c.kind == CtrlKind::Function) {
        // Branches to the function's block make a Return of their own, so no patches wait here.
        if (live()) {
          materialize_from(c.height);
          emit(Op::Return, natural(c.height), static_cast<std::uint32_t>(c.results.size()));
        }
        ctrls_.pop_back();
        return {};
      }
      // Branches to this block's end put their values into these same slots, so the code that
      // follows finds them in one place whichever way it is reached.
      if (live()) materialize_from(c.height);
      const std::uint32_t end = pc();
      // Still set only for an if without else, whose false path comes straight here.
      if (c.else_jump) out_.code[*c.else_jump].imm = end;
      for (const Patch& p : c.patches) patch(p, end);
      // Copied out first, because pop_back destroys c.
      const std::vector<ValType> results = c.results;
      const std::uint32_t height = c.height;
      ctrls_.pop_back();
      stack_.resize(height);
      // Pushed anew with their declared types, even if the end itself cannot be reached. Whether
      // the following code is live now depends on the enclosing block again.
      for (const ValType t : results) push(t);
      bind_here();
      return {};
    }
    case 0x0c: {  // br
      VELMOR_TRY_ASSIGN(const std::uint32_t depth, r_.u32());
      VELMOR_TRY_ASSIGN(const std::uint32_t index, label(depth));
      VELMOR_CHECK(check_top(ctrls_[index].label_types()));
      if (live()) VELMOR_CHECK(emit_branch(index));
      // The rest of the block cannot run: its own values are discarded, and later pops may draw
      // unknown ones.
      stack_.resize(ctrls_.back().height);
      ctrls_.back().unreachable = true;
      return {};
    }
    case 0x0d: {  // br_if
      VELMOR_TRY_ASSIGN(const std::uint32_t depth, r_.u32());
      VELMOR_TRY_ASSIGN(const std::uint32_t index, label(depth));
      VELMOR_TRY_ASSIGN(const Entry cond, pop(ValType::I32));
      const std::vector<ValType> types = ctrls_[index].label_types();
      VELMOR_CHECK(check_top(types));
      if (live()) VELMOR_CHECK(emit_branch_if(cond.slot, index));
      // The values keep the label's types from here on.
      std::vector<Entry> kept;
      // The values are popped and pushed again under the label's types, which matters for entries
      // that were unknown. Their slots are kept, so a pending local read stays pending.
      for (std::size_t i = types.size(); i-- > 0;) {
        VELMOR_TRY_ASSIGN(const Entry e, pop(types[i]));
        kept.push_back(e);
      }
      for (std::size_t i = kept.size(); i-- > 0;) {
        // kept has the top of the stack first, so entry i goes with the type counted from the
        // other end.
        push(types[kept.size() - 1 - i]);
        stack_.back().slot = kept[i].slot;
      }
      return {};
    }
    case 0x0e: {  // br_table
      VELMOR_TRY_ASSIGN(const std::uint32_t n,
                        r_.count(ctx_.bounds.branch_table, "branch targets"));
      std::vector<std::uint32_t> targets;
      targets.reserve(n + 1);
      // n leaves out the default target, which comes last, so n + 1 depths are read and
      // targets.back() is the default.
      for (std::uint32_t i = 0; i <= n; ++i) {
        VELMOR_TRY_ASSIGN(const std::uint32_t depth, r_.u32());
        VELMOR_TRY_ASSIGN(const std::uint32_t index, label(depth));
        targets.push_back(index);
      }
      VELMOR_TRY_ASSIGN(const Entry key, pop(ValType::I32));
      const std::size_t arity = ctrls_[targets.back()].label_types().size();
      for (const std::uint32_t t : targets) {
        if (ctrls_[t].label_types().size() != arity)
          return fail("br_table targets differ in arity");
        VELMOR_CHECK(check_top(ctrls_[t].label_types()));
      }
      if (live()) {
        const auto table_at = static_cast<std::uint32_t>(out_.branch_tables.size());
        // The table's whole range is set aside before any target is resolved. Patches refer to it
        // by index, so further tables may be added while they wait.
        out_.branch_tables.resize(out_.branch_tables.size() + n + 1);
        emit(Op::BrTable, key.slot, n, 0, table_at);
        for (std::uint32_t i = 0; i <= n; ++i) {
          Ctrl& target = ctrls_[targets[i]];
          if (!needs_copies(target)) {
            if (target.kind == CtrlKind::Loop) {
              // A table entry for a loop leads to the LoopCheck itself, while BrLoop jumps to the
              // instruction after it.
              out_.branch_tables[table_at + i] = target.label_pc;
            } else {
              target.patches.push_back({true, false, table_at + i});
            }
          } else {
            // This target gets a short piece of code of its own after the BrTable: the moves, then
            // the jump or Return. The table entry leads there.
            out_.branch_tables[table_at + i] = pc();
            const std::vector<Entry> saved = stack_;
            VELMOR_CHECK(emit_branch(targets[i]));
            // Each such piece has to start from the stack as it was at the br_table, since just
            // one of them runs.
            stack_ = saved;
          }
        }
      }
      stack_.resize(ctrls_.back().height);
      ctrls_.back().unreachable = true;
      return {};
    }
    case 0x0f: {  // return
      VELMOR_CHECK(check_top(type_.results));
      // Index 0 in ctrls_ is the function's own block, so this always makes a Return.
      if (live()) VELMOR_CHECK(emit_branch(0));
      stack_.resize(ctrls_.back().height);
      ctrls_.back().unreachable = true;
      return {};
    }
    case 0x10: {  // call
      VELMOR_TRY_ASSIGN(const std::uint32_t f, r_.u32());
      if (f >= m_.func_types.size()) return fail("unknown function " + std::to_string(f));
      const FuncType& callee = m_.func_type(f);
      VELMOR_CHECK(check_top(callee.params));
      const std::size_t base = stack_.size() - std::min(stack_.size(), callee.params.size());
      // Only the arguments have to be in their own slots; pending entries below them can stay
      // pending.
      materialize_from(std::max<std::size_t>(base, ctrls_.back().height));
      for (std::size_t i = 0; i < callee.params.size(); ++i) VELMOR_CHECK(pop());
      // With 2 locals, 3 values on the stack and 2 parameters, the arguments are in slots 3 and 4.
      // After the pops natural(1) gives 3, which is also where the first result is pushed.
      const std::uint32_t arg_slot = natural(stack_.size());
      if (live()) emit(Op::Call, arg_slot, 0, 0, f);
      return push_results(callee);
    }
    case 0x11: {  // call_indirect
      VELMOR_TRY_ASSIGN(const std::uint32_t t, r_.u32());
      if (t >= m_.types.size()) return fail("unknown type " + std::to_string(t));
      VELMOR_TRY_ASSIGN(const std::uint32_t table, table_index());
      if (m_.tables[table].element != ValType::FuncRef)
        return fail("call_indirect needs a funcref table");
      // The key lies above the arguments, so putting those into their slots cannot overwrite it.
      VELMOR_TRY_ASSIGN(const Entry key, pop(ValType::I32));
      const FuncType& callee = m_.types[t];
      VELMOR_CHECK(check_top(callee.params));
      const std::size_t base = stack_.size() - std::min(stack_.size(), callee.params.size());
      materialize_from(std::max<std::size_t>(base, ctrls_.back().height));
      for (std::size_t i = 0; i < callee.params.size(); ++i) VELMOR_CHECK(pop());
      const std::uint32_t arg_slot = natural(stack_.size());
      // The key is read before the callee's frame is laid over the arguments.
      if (live()) emit(Op::CallIndirect, arg_slot, key.slot, table, m_.type_ids[t]);
      return push_results(callee);
    }
    case 0x1a:  // drop
      VELMOR_CHECK(pop());
      return {};
    case 0x1b:    // select
    case 0x1c: {  // select with a type
      // Left unknown for the untyped form, so both pops accept any type and the two values are
      // compared with each other below.
      std::uint8_t want = kUnknown;
      if (op == 0x1c) {
        VELMOR_TRY_ASSIGN(const std::uint32_t n, r_.u32());
        if (n != 1) return fail("select takes exactly one type");
        VELMOR_TRY_ASSIGN(const ValType t, r_.val_type());
        want = static_cast<std::uint8_t>(t);
      }
      VELMOR_TRY_ASSIGN(const Entry cond, pop(ValType::I32));
      VELMOR_TRY_ASSIGN(const Entry v2, pop(want));
      VELMOR_TRY_ASSIGN(const Entry v1, pop(want));
      std::uint8_t type = want;
      if (op == 0x1b) {
        if (v1.type != kUnknown && v2.type != kUnknown && v1.type != v2.type) {
          return fail("select's values differ in type");
        }
        // One known type settles the result. If both values come from a polymorphic stack, the
        // result is unknown too.
        type = v1.type != kUnknown ? v1.type : v2.type;
        if (type != kUnknown && is_ref(static_cast<ValType>(type))) {
          return fail("select of references needs its type");
        }
      }
      push(type);
      // Three operands and a result need four slots, so the condition's slot number travels in
      // imm.
      if (live()) emit_result(Op::Select, stack_.back().slot, v1.slot, v2.slot, cond.slot);
      return {};
    }
    case 0x20: {  // local.get
      VELMOR_TRY_ASSIGN(const std::uint32_t index, r_.u32());
      if (index >= nlocals_) return fail("unknown local " + std::to_string(index));
      // The height still goes up, so the frame has a slot for the value if it must be materialized
      // later.
      push(local_types_[index]);
      stack_.back().slot = index;
      return {};
    }
    case 0x21:
      return local_write(false);
    case 0x22:
      return local_write(true);
    case 0x23: {  // global.get
      VELMOR_TRY_ASSIGN(const std::uint32_t g, r_.u32());
      if (g >= m_.global_types.size()) return fail("unknown global " + std::to_string(g));
      push(m_.global_types[g].type);
      if (live()) emit_result(Op::GlobalGet, stack_.back().slot, 0, 0, g);
      return {};
    }
    case 0x24: {  // global.set
      VELMOR_TRY_ASSIGN(const std::uint32_t g, r_.u32());
      if (g >= m_.global_types.size()) return fail("unknown global " + std::to_string(g));
      if (!m_.global_types[g].mutable_)
        return fail("global " + std::to_string(g) + " is immutable");
      VELMOR_TRY_ASSIGN(const Entry v, pop(m_.global_types[g].type));
      if (live()) emit(Op::GlobalSet, v.slot, 0, 0, g);
      return {};
    }
    case 0x25: {  // table.get
      VELMOR_TRY_ASSIGN(const std::uint32_t t, table_index());
      VELMOR_TRY_ASSIGN(const Entry i, pop(ValType::I32));
      push(m_.tables[t].element);
      if (live()) emit_result(Op::TableGet, stack_.back().slot, i.slot, 0, t);
      return {};
    }
    case 0x26: {  // table.set
      VELMOR_TRY_ASSIGN(const std::uint32_t t, table_index());
      // The new element lies above its index.
      VELMOR_TRY_ASSIGN(const Entry v, pop(m_.tables[t].element));
      VELMOR_TRY_ASSIGN(const Entry i, pop(ValType::I32));
      if (live()) emit(Op::TableSet, i.slot, v.slot, 0, t);
      return {};
    }
    case 0x3f:    // memory.size
    case 0x40: {  // memory.grow
      VELMOR_CHECK(need_memory());
      VELMOR_CHECK(zero_byte(op == 0x3f ? "memory.size" : "memory.grow"));
      if (op == 0x3f) {
        push(ValType::I32);
        if (live()) emit_result(Op::MemorySize, stack_.back().slot);
      } else {
        VELMOR_TRY_ASSIGN(const Entry delta, pop(ValType::I32));
        push(ValType::I32);
        if (live()) emit_result(Op::MemoryGrow, stack_.back().slot, delta.slot);
      }
      return {};
    }
    case 0x41: {
      VELMOR_TRY_ASSIGN(const std::int32_t v, r_.s32());
      // Going through the unsigned type keeps the upper half zero: -1 is held as
      // 0x00000000ffffffff.
      push_constant(ValType::I32, static_cast<std::uint32_t>(v));
      return {};
    }
    case 0x42: {
      VELMOR_TRY_ASSIGN(const std::int64_t v, r_.s64());
      push_constant(ValType::I64, static_cast<std::uint64_t>(v));
      return {};
    }
    case 0x43: {
      VELMOR_TRY_ASSIGN(const std::uint32_t v, r_.fixed32());
      // The bits are kept as read and do not pass through a float, which preserves the payload of
      // a NaN.
      push_constant(ValType::F32, v);
      return {};
    }
    case 0x44: {
      VELMOR_TRY_ASSIGN(const std::uint64_t v, r_.fixed64());
      push_constant(ValType::F64, v);
      return {};
    }
    case 0xd0: {  // ref.null
      VELMOR_TRY_ASSIGN(const std::uint8_t b, r_.u8());
      if (b != 0x70 && b != 0x6f) return fail("ref.null needs a reference type");
      // A null reference is held as the constant 0 and written only when needed, like a number.
      push_constant(static_cast<ValType>(b), 0);
      return {};
    }
    case 0xd1: {  // ref.is_null
      // Popped without an expected type because both reference types are accepted; the test that
      // it is a reference follows.
      VELMOR_TRY_ASSIGN(const Entry v, pop());
      if (v.type != kUnknown && !is_ref(static_cast<ValType>(v.type))) {
        return fail("ref.is_null needs a reference");
      }
      push(ValType::I32);
      if (live()) emit_result(Op::RefIsNull, stack_.back().slot, v.slot);
      return {};
    }
    case 0xd2: {  // ref.func
      VELMOR_TRY_ASSIGN(const std::uint32_t f, r_.u32());
      if (f >= m_.func_types.size()) return fail("unknown function " + std::to_string(f));
      // The list may be shorter than the function index space; a function beyond its end counts as
      // not declared.
      if (f >= ctx_.declared_refs.size() || !ctx_.declared_refs[f]) {
        return fail("ref.func of function " + std::to_string(f) +
                    ", which no element segment, export or global declares");
      }
      push(ValType::FuncRef);
      if (live()) emit_result(Op::RefFunc, stack_.back().slot, 0, 0, f);
      return {};
    }
    case 0xfc:
      return prefixed();
    // The opcodes from here to 0xfe belong to extensions of WebAssembly. They are refused even
    // where the code cannot run.
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x18:
    case 0x19:
      return fail("exception handling instructions are not run by this engine");
    case 0x12:
    case 0x13:
      return fail("tail calls are not run by this engine");
    case 0x14:
    case 0x15:
    case 0xd3:
    case 0xd4:
    case 0xd5:
    case 0xd6:
      return fail("typed function references are not run by this engine");
    case 0xfb:
      return fail("garbage collection instructions are not run by this engine");
    case 0xfd:
      return fail("SIMD instructions are not run by this engine");
    case 0xfe:
      return fail("threads (atomic instructions) are not run by this engine");
    default:
      return fail("unknown opcode " + std::to_string(op));
  }
}

Step Translator::prefixed() {
  // The second part of the opcode is a LEB128 number, not a plain byte.
  VELMOR_TRY_ASSIGN(const std::uint32_t sub, r_.u32());
  if (sub <= 7) {
    const NumInfo& info = kSaturating[sub];
    VELMOR_TRY_ASSIGN(const Entry v, pop(info.in));
    push(info.out);
    if (live()) emit_result(info.op, stack_.back().slot, v.slot);
    return {};
  }
  // The bulk operations take their three operands in consecutive slots.
  auto three = [this](ValType a, ValType b, ValType c) -> Result<std::uint32_t> {
    // The types are given from the lowest operand up, and the slot of the lowest is returned. With
    // 2 locals and just these three values on the stack, they are in slots 2, 3 and 4 and the
    // result is 2. The types are settled here, so the pops below ask for none.
    VELMOR_CHECK(check_top({a, b, c}));
    const std::size_t base = stack_.size() >= 3 ? stack_.size() - 3 : 0;
    materialize_from(std::max<std::size_t>(base, ctrls_.back().height));
    for (int i = 0; i < 3; ++i) VELMOR_CHECK(pop());
    return natural(stack_.size());
  };
  switch (sub) {
    case 8: {  // memory.init
      VELMOR_TRY_ASSIGN(const std::uint32_t d, data_index());
      VELMOR_CHECK(need_memory());
      VELMOR_CHECK(zero_byte("memory.init"));
      VELMOR_TRY_ASSIGN(const std::uint32_t base, three(ValType::I32, ValType::I32, ValType::I32));
      if (live()) emit(Op::MemoryInit, base, 0, 0, d);
      return {};
    }
    case 9: {  // data.drop
      VELMOR_TRY_ASSIGN(const std::uint32_t d, data_index());
      if (live()) emit(Op::DataDrop, 0, 0, 0, d);
      return {};
    }
    case 10: {  // memory.copy
      VELMOR_CHECK(need_memory());
      VELMOR_CHECK(zero_byte("memory.copy"));
      // memory.copy names two memories, the destination and the source, and both must be 0.
      VELMOR_CHECK(zero_byte("memory.copy"));
      VELMOR_TRY_ASSIGN(const std::uint32_t base, three(ValType::I32, ValType::I32, ValType::I32));
      if (live()) emit(Op::MemoryCopy, base);
      return {};
    }
    case 11: {  // memory.fill
      VELMOR_CHECK(need_memory());
      VELMOR_CHECK(zero_byte("memory.fill"));
      VELMOR_TRY_ASSIGN(const std::uint32_t base, three(ValType::I32, ValType::I32, ValType::I32));
      if (live()) emit(Op::MemoryFill, base);
      return {};
    }
    case 12: {  // table.init
      // In the body the segment index comes before the table index.
      VELMOR_TRY_ASSIGN(const std::uint32_t e, elem_index());
      VELMOR_TRY_ASSIGN(const std::uint32_t t, table_index());
      if (m_.elements[e].type != m_.tables[t].element)
        return fail("table.init between different reference types");
      VELMOR_TRY_ASSIGN(const std::uint32_t base, three(ValType::I32, ValType::I32, ValType::I32));
      if (live()) emit(Op::TableInit, base, t, 0, e);
      return {};
    }
    case 13: {  // elem.drop
      VELMOR_TRY_ASSIGN(const std::uint32_t e, elem_index());
      if (live()) emit(Op::ElemDrop, 0, 0, 0, e);
      return {};
    }
    case 14: {  // table.copy
      VELMOR_TRY_ASSIGN(const std::uint32_t dst, table_index());
      VELMOR_TRY_ASSIGN(const std::uint32_t src, table_index());
      if (m_.tables[dst].element != m_.tables[src].element)
        return fail("table.copy between different reference types");
      VELMOR_TRY_ASSIGN(const std::uint32_t base, three(ValType::I32, ValType::I32, ValType::I32));
      if (live()) emit(Op::TableCopy, base, dst, src);
      return {};
    }
    case 15: {  // table.grow
      VELMOR_TRY_ASSIGN(const std::uint32_t t, table_index());
      // The count is on top and the initial value below it; the instruction takes them the other
      // way round, the value in b and the count in c.
      VELMOR_TRY_ASSIGN(const Entry n, pop(ValType::I32));
      VELMOR_TRY_ASSIGN(const Entry init, pop(m_.tables[t].element));
      push(ValType::I32);
      if (live()) emit_result(Op::TableGrow, stack_.back().slot, init.slot, n.slot, t);
      return {};
    }
    case 16: {  // table.size
      VELMOR_TRY_ASSIGN(const std::uint32_t t, table_index());
      push(ValType::I32);
      if (live()) emit_result(Op::TableSize, stack_.back().slot, 0, 0, t);
      return {};
    }
    case 17: {  // table.fill
      VELMOR_TRY_ASSIGN(const std::uint32_t t, table_index());
      // The middle operand is the value to fill with, so it has the table's element type.
      VELMOR_TRY_ASSIGN(const std::uint32_t base,
                        three(ValType::I32, m_.tables[t].element, ValType::I32));
      if (live()) emit(Op::TableFill, base, 0, 0, t);
      return {};
    }
    default:
      return fail("unknown opcode 0xfc " + std::to_string(sub));
  }
}

}  // namespace

Result<FunctionCode> translate_function(const BodyContext& context, std::uint32_t func_index,
                                        std::span<const std::uint8_t> body,
                                        std::size_t body_offset) {
  // Made anew for each body, since run() moves its output away and the stacks belong to one
  // function. The context is needed only until this call returns.
  Translator t(context, func_index, body, body_offset);
  return t.run();
}

}  // namespace velmor::wasm::detail
