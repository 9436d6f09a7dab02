// The operations of translated code, shared by the translator and the interpreter. Every
// operation reads and writes frame slots named in its instruction; see wasm_interp.cpp for each.
#pragma once

#include <cstdint>

// clang-format off
// Operations with one result slot `a` and operand slots `b` (and `c`), by value family.
#define VELMOR_WASM_BINARY_OPS(X)                                                               \
  X(I32Add) X(I32Sub) X(I32Mul) X(I32DivS) X(I32DivU) X(I32RemS) X(I32RemU) X(I32And)           \
  X(I32Or) X(I32Xor) X(I32Shl) X(I32ShrS) X(I32ShrU) X(I32Rotl) X(I32Rotr) X(I32Eq)             \
  X(I32Ne) X(I32LtS) X(I32LtU) X(I32GtS) X(I32GtU) X(I32LeS) X(I32LeU) X(I32GeS) X(I32GeU)      \
  X(I64Add) X(I64Sub) X(I64Mul) X(I64DivS) X(I64DivU) X(I64RemS) X(I64RemU) X(I64And)           \
  X(I64Or) X(I64Xor) X(I64Shl) X(I64ShrS) X(I64ShrU) X(I64Rotl) X(I64Rotr) X(I64Eq)             \
  X(I64Ne) X(I64LtS) X(I64LtU) X(I64GtS) X(I64GtU) X(I64LeS) X(I64LeU) X(I64GeS) X(I64GeU)      \
  X(F32Add) X(F32Sub) X(F32Mul) X(F32Div) X(F32Min) X(F32Max) X(F32Copysign) X(F32Eq)           \
  X(F32Ne) X(F32Lt) X(F32Gt) X(F32Le) X(F32Ge) X(F64Add) X(F64Sub) X(F64Mul) X(F64Div)          \
  X(F64Min) X(F64Max) X(F64Copysign) X(F64Eq) X(F64Ne) X(F64Lt) X(F64Gt) X(F64Le) X(F64Ge)

#define VELMOR_WASM_UNARY_OPS(X)                                                                \
  X(I32Eqz) X(I32Clz) X(I32Ctz) X(I32Popcnt) X(I64Eqz) X(I64Clz) X(I64Ctz) X(I64Popcnt)         \
  X(F32Abs) X(F32Neg) X(F32Ceil) X(F32Floor) X(F32Trunc) X(F32Nearest) X(F32Sqrt) X(F64Abs)     \
  X(F64Neg) X(F64Ceil) X(F64Floor) X(F64Trunc) X(F64Nearest) X(F64Sqrt) X(I32WrapI64)           \
  X(I32TruncF32S) X(I32TruncF32U) X(I32TruncF64S) X(I32TruncF64U) X(I64ExtendI32S)              \
  X(I64ExtendI32U) X(I64TruncF32S) X(I64TruncF32U) X(I64TruncF64S) X(I64TruncF64U)              \
  X(F32ConvertI32S) X(F32ConvertI32U) X(F32ConvertI64S) X(F32ConvertI64U) X(F32DemoteF64)       \
  X(F64ConvertI32S) X(F64ConvertI32U) X(F64ConvertI64S) X(F64ConvertI64U) X(F64PromoteF32)      \
  X(I32Extend8S) X(I32Extend16S) X(I64Extend8S) X(I64Extend16S) X(I64Extend32S)                 \
  X(I32TruncSatF32S) X(I32TruncSatF32U) X(I32TruncSatF64S) X(I32TruncSatF64U)                   \
  X(I64TruncSatF32S) X(I64TruncSatF32U) X(I64TruncSatF64S) X(I64TruncSatF64U)

// Loads write slot a from the address in slot b plus imm; stores write slot b's value at the
// address in slot a plus imm.
#define VELMOR_WASM_MEMORY_OPS(X)                                                               \
  X(Load32) X(Load64) X(Load8S32) X(Load8U) X(Load16S32) X(Load16U) X(Load8S64)                 \
  X(Load16S64) X(Load32S64) X(Store8) X(Store16) X(Store32) X(Store64)

#define VELMOR_WASM_OTHER_OPS(X)                                                                \
  X(Unreachable) X(Br) X(BrIf) X(BrUnless) X(BrTable) X(Return) X(Call) X(CallIndirect)         \
  X(LoopCheck) X(BrLoop) X(BrIfLoop) X(BrIfI32Eqz) X(BrIfI64Eqz) X(Copy) X(Const) X(Select)     \
  X(GlobalGet) X(GlobalSet) X(MemorySize) X(MemoryGrow) X(MemoryInit) X(DataDrop)               \
  X(MemoryCopy) X(MemoryFill) X(TableGet) X(TableSet) X(TableSize) X(TableGrow)                 \
  X(TableFill) X(TableCopy) X(TableInit) X(ElemDrop) X(RefIsNull) X(RefFunc)

// Integer operations that also come with the right operand as the instruction's constant: their
// `...Imm` forms read imm instead of slot c.
#define VELMOR_WASM_IMM_BASE_OPS(X)                                                             \
  X(I32Add) X(I32Sub) X(I32Mul) X(I32And) X(I32Or) X(I32Xor) X(I32Shl) X(I32ShrS)               \
  X(I32ShrU) X(I32Rotl) X(I32Rotr) X(I32Eq) X(I32Ne) X(I32LtS) X(I32LtU) X(I32GtS)              \
  X(I32GtU) X(I32LeS) X(I32LeU) X(I32GeS) X(I32GeU) X(I64Add) X(I64Sub) X(I64Mul) X(I64And)     \
  X(I64Or) X(I64Xor) X(I64Shl) X(I64ShrS) X(I64ShrU) X(I64Rotl) X(I64Rotr) X(I64Eq)             \
  X(I64Ne) X(I64LtS) X(I64LtU) X(I64GtS) X(I64GtU) X(I64LeS) X(I64LeU) X(I64GeS) X(I64GeU)

// Comparisons that a following br_if takes into itself: BrIf<name> and BrIf<name>Imm compare
// slots b and c (or b and imm) and jump to the code position in a when the comparison holds.
#define VELMOR_WASM_FUSED_BASE_OPS(X)                                                           \
  X(I32Eq) X(I32Ne) X(I32LtS) X(I32LtU) X(I32GtS) X(I32GtU) X(I32LeS) X(I32LeU) X(I32GeS)       \
  X(I32GeU) X(I64Eq) X(I64Ne) X(I64LtS) X(I64LtU) X(I64GtS) X(I64GtU) X(I64LeS) X(I64LeU)       \
  X(I64GeS) X(I64GeU)

#define VELMOR_WASM_ALL_OPS(X) \
  VELMOR_WASM_OTHER_OPS(X)     \
  VELMOR_WASM_BINARY_OPS(X) VELMOR_WASM_UNARY_OPS(X) VELMOR_WASM_MEMORY_OPS(X)
// clang-format on

namespace velmor::wasm::detail {

enum class Op : std::uint16_t {
#define VELMOR_WASM_ENUM(name) name,
#define VELMOR_WASM_IMM_ENUM(name) name##Imm,
#define VELMOR_WASM_FUSED_ENUM(name) BrIf##name, BrIf##name##Imm,
  VELMOR_WASM_ALL_OPS(VELMOR_WASM_ENUM) VELMOR_WASM_IMM_BASE_OPS(VELMOR_WASM_IMM_ENUM)
      VELMOR_WASM_FUSED_BASE_OPS(VELMOR_WASM_FUSED_ENUM)
#undef VELMOR_WASM_ENUM
#undef VELMOR_WASM_IMM_ENUM
#undef VELMOR_WASM_FUSED_ENUM
          Count
};

// The form of an operation that takes its right operand as a constant, or Count when it has none.
inline Op immediate_form(Op op) {
  switch (op) {
#define VELMOR_WASM_IMM_CASE(name) \
  case Op::name:                   \
    return Op::name##Imm;
    VELMOR_WASM_IMM_BASE_OPS(VELMOR_WASM_IMM_CASE)
#undef VELMOR_WASM_IMM_CASE
    default:
      return Op::Count;
  }
}

// The br_if that takes a comparison (or an eqz) into itself, or Count when there is none.
inline Op fused_branch_form(Op op) {
  switch (op) {
#define VELMOR_WASM_FUSED_CASE(name) \
  case Op::name:                     \
    return Op::BrIf##name;           \
  case Op::name##Imm:                \
    return Op::BrIf##name##Imm;
    VELMOR_WASM_FUSED_BASE_OPS(VELMOR_WASM_FUSED_CASE)
#undef VELMOR_WASM_FUSED_CASE
    case Op::I32Eqz:
      return Op::BrIfI32Eqz;
    case Op::I64Eqz:
      return Op::BrIfI64Eqz;
    default:
      return Op::Count;
  }
}

}  // namespace velmor::wasm::detail
