// A decoded, validated and translated WebAssembly module: what instantiation needs, and the code of
// every function in the engine's own slot-addressed form. Made only by compile_module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "node_host/wasm_types.hpp"

namespace velmor::wasm {

// Bounds on what a module may declare, so that a hostile module is refused before anything is
// sized by one of its numbers.
struct ModuleBounds {
  std::size_t module_bytes = 32U << 20U;
  std::uint32_t types = 1'000'000;
  std::uint32_t functions = 1'000'000;
  std::uint32_t imports = 100'000;
  std::uint32_t exports = 100'000;
  std::uint32_t globals = 1'000'000;
  std::uint32_t segments = 100'000;
  std::uint32_t segment_elements = 10'000'000;
  std::uint32_t tables = 100'000;
  std::uint32_t table_elements = 10'000'000;  // all tables together
  std::size_t code_instructions = 8'000'000;  // translated, all functions together
  std::uint32_t params = 1'000;
  std::uint32_t results = 1'000;
  std::uint32_t locals = 50'000;
  std::uint32_t body_bytes = 7'654'321;
  std::uint32_t nesting = 10'000;
  std::uint32_t stack_height = 60'000;
  std::uint32_t branch_table = 1'000'000;
};

enum class ExternKind : std::uint8_t { Func = 0, Table = 1, Memory = 2, Global = 3 };

const char* extern_kind_name(ExternKind kind);

struct TableType {
  ValType element = ValType::FuncRef;
  Limits limits;
};

struct GlobalType {
  ValType type = ValType::I32;
  bool mutable_ = false;
};

struct Import {
  std::string module;
  std::string name;
  ExternKind kind = ExternKind::Func;
  std::uint32_t type_index = 0;  // functions
  TableType table;
  Limits memory;
  GlobalType global;
};

struct Export {
  std::string name;
  ExternKind kind = ExternKind::Func;
  std::uint32_t index = 0;
};

// A constant expression: one instruction whose value instantiation works out.
struct ConstExpr {
  enum class Op : std::uint8_t { Const, GlobalGet, RefNull, RefFunc } op = Op::Const;
  ValType type = ValType::I32;
  std::uint64_t value = 0;  // the constant's bits, or the global or function index
};

struct Global {
  GlobalType type;
  ConstExpr init;
};

struct ElementSegment {
  enum class Mode : std::uint8_t { Active, Passive, Declarative } mode = Mode::Passive;
  ValType type = ValType::FuncRef;
  std::uint32_t table = 0;
  ConstExpr offset;
  std::vector<ConstExpr> items;
};

struct DataSegment {
  bool active = false;
  ConstExpr offset;
  std::size_t begin = 0;  // the bytes, in the module's own copy of the binary
  std::size_t size = 0;
};

struct CustomSection {
  std::string name;
  std::size_t begin = 0;
  std::size_t size = 0;
};

// One instruction of translated code. `handler` is the interpreter's entry for the operation;
// a, b and c are frame slots (or counts), imm is a constant, an offset or a code position.
struct Instr {
  const void* handler = nullptr;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  std::uint16_t op = 0;
  std::uint16_t pad = 0;
  std::uint64_t imm = 0;
};

struct FunctionCode {
  std::uint32_t type_index = 0;
  std::uint32_t params = 0;
  std::uint32_t locals = 0;       // params included
  std::uint32_t frame_slots = 0;  // locals and the deepest operand stack
  std::vector<Instr> code;
  std::vector<std::uint32_t> branch_tables;  // code positions for br_table
  // The function's machine code when the compiler tier took it (a detail::NativeEntry), else null.
  const void* native = nullptr;
};

struct Module {
  std::vector<std::uint8_t> bytes;
  std::vector<FuncType> types;
  std::vector<std::uint32_t> type_ids;  // equal signatures share one id
  std::vector<Import> imports;
  std::vector<std::uint32_t> func_types;  // every function, imported first
  std::uint32_t imported_funcs = 0;
  std::vector<TableType> tables;  // imported first
  std::uint32_t imported_tables = 0;
  std::vector<Limits> memories;  // imported first; at most one
  std::uint32_t imported_memories = 0;
  std::vector<GlobalType> global_types;  // imported first
  std::uint32_t imported_globals = 0;
  std::vector<Global> globals;  // defined ones
  std::vector<Export> exports;
  std::map<std::string, std::uint32_t, std::less<>> export_index;  // name -> position in exports
  bool has_start = false;
  std::uint32_t start = 0;
  std::vector<ElementSegment> elements;
  std::vector<DataSegment> data;
  std::vector<FunctionCode> functions;  // defined ones
  std::vector<CustomSection> custom_sections;
  std::shared_ptr<const void> native_code;  // the machine code the functions' `native` point into

  const FuncType& func_type(std::uint32_t func_index) const {
    return types[func_types[func_index]];
  }
  // The payload of the first custom section with this name, if any.
  const std::uint8_t* custom_section(std::string_view name, std::size_t* size) const;
};

// Decodes, validates and translates a module. The error names what is wrong and where.
// With `native_code`, the functions the compiler tier can take run as machine code.
Result<std::shared_ptr<const Module>> compile_module(std::span<const std::uint8_t> bytes,
                                                     const ModuleBounds& bounds = {},
                                                     bool native_code = true);

namespace detail {
// Translation of one function body; run by compile_module for every defined function.
struct BodyContext {
  const Module& module;
  const ModuleBounds& bounds;
  const std::vector<bool>& declared_refs;
  bool has_data_count = false;
  std::uint32_t data_count = 0;
};
Result<FunctionCode> translate_function(const BodyContext& context, std::uint32_t func_index,
                                        std::span<const std::uint8_t> body,
                                        std::size_t body_offset);
// The interpreter's handler for every operation, indexed by operation number.
const void* const* dispatch_table();
}  // namespace detail

}  // namespace velmor::wasm
