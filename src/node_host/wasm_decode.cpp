// Decoding and validating a module's sections; function bodies go to translate_function.

#include <algorithm>
#include <map>
#include <string_view>

#include "base/utf8.hpp"
#include "node_host/wasm_module.hpp"
#include "node_host/wasm_native.hpp"
#include "node_host/wasm_reader.hpp"

namespace velmor::wasm {

const char* type_name(ValType type) {
  switch (type) {
    case ValType::I32:
      return "i32";
    case ValType::I64:
      return "i64";
    case ValType::F32:
      return "f32";
    case ValType::F64:
      return "f64";
    case ValType::FuncRef:
      return "funcref";
    case ValType::ExternRef:
      return "externref";
  }
  return "?";
}

std::string FuncType::text() const {
  auto list = [](const std::vector<ValType>& types) {
    std::string out = "(";
    for (std::size_t i = 0; i < types.size(); ++i) {
      if (i > 0) out += ", ";
      out += type_name(types[i]);
    }
    return out + ")";
  };
  return list(params) + " -> " + list(results);
}

const char* extern_kind_name(ExternKind kind) {
  switch (kind) {
    case ExternKind::Func:
      return "function";
    case ExternKind::Table:
      return "table";
    case ExternKind::Memory:
      return "memory";
    case ExternKind::Global:
      return "global";
  }
  return "?";
}

const std::uint8_t* Module::custom_section(std::string_view name, std::size_t* size) const {
  for (const CustomSection& s : custom_sections) {
    if (s.name == name) {
      *size = s.size;
      return bytes.data() + s.begin;
    }
  }
  *size = 0;
  return nullptr;
}

namespace detail {

Result<std::string> Reader::name() {
  VELMOR_TRY_ASSIGN(const std::uint32_t n, count(0xffffffffU, "name bytes"));
  VELMOR_TRY_ASSIGN(const auto raw, bytes(n));
  std::string text(reinterpret_cast<const char*>(raw.data()), raw.size());
  if (!utf8_valid(text)) return fail("a name is not valid UTF-8");
  return text;
}

Result<ValType> Reader::val_type() {
  VELMOR_TRY_ASSIGN(const std::uint8_t b, u8());
  switch (b) {
    case 0x7f:
    case 0x7e:
    case 0x7d:
    case 0x7c:
    case 0x70:
    case 0x6f:
      return static_cast<ValType>(b);
    case 0x7b:
      return Error("at byte " + std::to_string(offset() - 1) +
                   ": the value type v128 belongs to SIMD, which this engine does not run");
    default:
      return Error("at byte " + std::to_string(offset() - 1) + ": unknown value type " +
                   std::to_string(b));
  }
}

}  // namespace detail

namespace {

using detail::Reader;

Result<ValType> read_val_type(Reader& r) {
  return r.val_type();
}

Result<ValType> read_ref_type(Reader& r) {
  const std::size_t at = r.offset();
  VELMOR_TRY_ASSIGN(const ValType t, read_val_type(r));
  if (!is_ref(t)) return Error("at byte " + std::to_string(at) + ": a reference type is needed");
  return t;
}

Result<Limits> read_limits(Reader& r, std::uint64_t bound, const char* what) {
  const std::size_t at = r.offset();
  VELMOR_TRY_ASSIGN(const std::uint8_t flags, r.u8());
  if (flags == 0x02 || flags == 0x03) {
    return Error("at byte " + std::to_string(at) +
                 ": shared memory belongs to threads, which this engine does not run");
  }
  if (flags >= 0x04 && flags <= 0x07) {
    return Error("at byte " + std::to_string(at) +
                 ": 64-bit limits belong to memory64, which this engine does not run");
  }
  if (flags > 1) return Error("at byte " + std::to_string(at) + ": malformed limits flags");
  Limits limits;
  VELMOR_TRY_ASSIGN(limits.min, r.u32());
  if (flags == 1) {
    limits.has_max = true;
    VELMOR_TRY_ASSIGN(limits.max, r.u32());
  }
  if (limits.min > bound || (limits.has_max && limits.max > bound)) {
    return Error("at byte " + std::to_string(at) + ": a " + what + " of more than " +
                 std::to_string(bound) +
                 (std::string_view(what) == "memory" ? " pages" : " elements") +
                 " is more than this engine takes");
  }
  if (limits.has_max && limits.max < limits.min) {
    return Error("at byte " + std::to_string(at) + ": a " + what +
                 "'s maximum is below its minimum");
  }
  return limits;
}

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> bytes, const ModuleBounds& bounds, bool native_code)
      : bounds_(bounds), native_code_(native_code), module_(std::make_shared<Module>()) {
    module_->bytes.assign(bytes.begin(), bytes.end());
  }

  Result<std::shared_ptr<const Module>> run();

 private:
  Error fail_at(std::size_t at, const std::string& what) const {
    return Error("at byte " + std::to_string(at) + ": " + what);
  }
  Status types(Reader& r);
  Status imports(Reader& r);
  Status functions(Reader& r);
  Status tables(Reader& r);
  Status memories(Reader& r);
  Status globals(Reader& r);
  Status exports(Reader& r);
  Status start(Reader& r);
  Status elements(Reader& r);
  Status data_count(Reader& r);
  Status code(Reader& r);
  Status data(Reader& r);
  Result<ConstExpr> const_expr(Reader& r, ValType expected);
  Result<std::uint32_t> func_index(Reader& r);
  Status add_table(Reader& r);
  Status add_memory(Reader& r, std::size_t at);

  const ModuleBounds& bounds_;
  bool native_code_ = true;
  std::shared_ptr<Module> module_;
  std::vector<bool> declared_refs_;
  bool has_data_count_ = false;
  std::uint32_t data_count_ = 0;
  std::uint32_t declared_funcs_ = 0;
  bool saw_code_ = false;
  std::uint64_t table_elements_ = 0;  // the initial sizes of all tables
  std::size_t code_instructions_ = 0;
};

Result<std::shared_ptr<const Module>> Decoder::run() {
  const std::vector<std::uint8_t>& bytes = module_->bytes;
  if (bytes.size() > bounds_.module_bytes) {
    return Error("the module is " + std::to_string(bytes.size()) + " bytes, more than the " +
                 std::to_string(bounds_.module_bytes) + " this engine takes");
  }
  Reader r(bytes, 0);
  static constexpr std::uint8_t kMagic[] = {0x00, 0x61, 0x73, 0x6d};
  if (bytes.size() < 4 || !std::equal(kMagic, kMagic + 4, bytes.begin())) {
    return Error("not a WebAssembly module: it does not start with \\0asm");
  }
  if (bytes.size() < 8 || bytes[4] != 1 || bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0) {
    return Error("unknown WebAssembly binary version: only version 1 is read");
  }
  VELMOR_CHECK(r.bytes(8));
  int last_id = 0;
  // Section order: the position of each known section id among the ordered ones.
  static constexpr int kOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 10};
  while (!r.at_end()) {
    const std::size_t at = r.offset();
    VELMOR_TRY_ASSIGN(const std::uint8_t id, r.u8());
    VELMOR_TRY_ASSIGN(const std::uint32_t size, r.u32());
    if (size > r.remaining()) return fail_at(at, "a section runs past the end of the module");
    if (id == 13) {
      return fail_at(at,
                     "a tag section belongs to exception handling, which this engine does "
                     "not run");
    }
    if (id > 12) return fail_at(at, "unknown section id " + std::to_string(id));
    VELMOR_TRY_ASSIGN(const auto body, r.bytes(size));
    Reader s(body, r.offset() - size);
    if (id == 0) {
      VELMOR_TRY_ASSIGN(std::string name, s.name());
      module_->custom_sections.push_back({std::move(name), s.offset(), size - s.pos()});
      continue;
    }
    if (kOrder[id] <= last_id)
      return fail_at(at, "section " + std::to_string(id) + " out of order or repeated");
    last_id = kOrder[id];
    Status status;
    switch (id) {
      case 1:
        status = types(s);
        break;
      case 2:
        status = imports(s);
        break;
      case 3:
        status = functions(s);
        break;
      case 4:
        status = tables(s);
        break;
      case 5:
        status = memories(s);
        break;
      case 6:
        status = globals(s);
        break;
      case 7:
        status = exports(s);
        break;
      case 8:
        status = start(s);
        break;
      case 9:
        status = elements(s);
        break;
      case 10:
        status = code(s);
        break;
      case 11:
        status = data(s);
        break;
      default:
        status = data_count(s);
        break;
    }
    if (!status) return std::move(status).error();
    if (!s.at_end()) return s.fail("section " + std::to_string(id) + " is longer than its content");
  }
  if (!saw_code_ && declared_funcs_ > 0) {
    return Error("the module declares functions but has no code section");
  }
  if (has_data_count_ && data_count_ != module_->data.size()) {
    return Error("the data count section says " + std::to_string(data_count_) +
                 " segments, the data section has " + std::to_string(module_->data.size()));
  }
  if (native_code_) module_->native_code = detail::compile_native(module_->functions);
  return std::shared_ptr<const Module>(std::move(module_));
}

Status Decoder::types(Reader& r) {
  VELMOR_TRY_ASSIGN(const std::uint32_t n, r.count(bounds_.types, "types", 3));
  module_->types.reserve(n);
  std::map<std::pair<std::vector<ValType>, std::vector<ValType>>, std::uint32_t> ids;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t at = r.offset();
    VELMOR_TRY_ASSIGN(const std::uint8_t form, r.u8());
    if (form != 0x60) return fail_at(at, "a type is not a function type");
    FuncType t;
    VELMOR_TRY_ASSIGN(const std::uint32_t np, r.count(bounds_.params, "parameters"));
    for (std::uint32_t k = 0; k < np; ++k) {
      VELMOR_TRY_ASSIGN(const ValType v, read_val_type(r));
      t.params.push_back(v);
    }
    VELMOR_TRY_ASSIGN(const std::uint32_t nr, r.count(bounds_.results, "results"));
    for (std::uint32_t k = 0; k < nr; ++k) {
      VELMOR_TRY_ASSIGN(const ValType v, read_val_type(r));
      t.results.push_back(v);
    }
    const auto [it, fresh] =
        ids.emplace(std::make_pair(t.params, t.results), static_cast<std::uint32_t>(ids.size()));
    module_->type_ids.push_back(it->second);
    module_->types.push_back(std::move(t));
  }
  return ok();
}

Status Decoder::add_table(Reader& r) {
  TableType t;
  VELMOR_TRY_ASSIGN(t.element, read_ref_type(r));
  VELMOR_TRY_ASSIGN(t.limits, read_limits(r, 0xffffffffU, "table"));
  table_elements_ += t.limits.min;
  if (table_elements_ > bounds_.table_elements) {
    return r.fail("tables of " + std::to_string(table_elements_) + " elements are more than the " +
                  std::to_string(bounds_.table_elements) + " this engine takes");
  }
  if (module_->tables.size() >= bounds_.tables) return r.fail("too many tables");
  module_->tables.push_back(t);
  return ok();
}

Status Decoder::add_memory(Reader& r, std::size_t at) {
  VELMOR_TRY_ASSIGN(const Limits limits, read_limits(r, kMaxPages, "memory"));
  if (!module_->memories.empty()) {
    return fail_at(at,
                   "a second memory belongs to multiple memories, which this engine does not "
                   "run");
  }
  module_->memories.push_back(limits);
  return ok();
}

Status Decoder::imports(Reader& r) {
  VELMOR_TRY_ASSIGN(const std::uint32_t n, r.count(bounds_.imports, "imports", 4));
  for (std::uint32_t i = 0; i < n; ++i) {
    Import imp;
    VELMOR_TRY_ASSIGN(imp.module, r.name());
    VELMOR_TRY_ASSIGN(imp.name, r.name());
    const std::size_t at = r.offset();
    VELMOR_TRY_ASSIGN(const std::uint8_t kind, r.u8());
    switch (kind) {
      case 0: {
        VELMOR_TRY_ASSIGN(imp.type_index, r.u32());
        if (imp.type_index >= module_->types.size()) return fail_at(at, "unknown type index");
        if (module_->func_types.size() >= bounds_.functions)
          return fail_at(at, "too many functions");
        module_->func_types.push_back(imp.type_index);
        ++module_->imported_funcs;
        break;
      }
      case 1:
        VELMOR_CHECK(add_table(r));
        imp.table = module_->tables.back();
        ++module_->imported_tables;
        break;
      case 2:
        VELMOR_CHECK(add_memory(r, at));
        imp.memory = module_->memories.back();
        ++module_->imported_memories;
        break;
      case 3: {
        VELMOR_TRY_ASSIGN(imp.global.type, read_val_type(r));
        VELMOR_TRY_ASSIGN(const std::uint8_t mut, r.u8());
        if (mut > 1) return fail_at(at, "malformed mutability");
        imp.global.mutable_ = mut == 1;
        if (module_->global_types.size() >= bounds_.globals) return fail_at(at, "too many globals");
        module_->global_types.push_back(imp.global);
        ++module_->imported_globals;
        break;
      }
      case 4:
        return fail_at(at,
                       "a tag import belongs to exception handling, which this engine does not "
                       "run");
      default:
        return fail_at(at, "malformed import kind");
    }
    imp.kind = static_cast<ExternKind>(kind);
    module_->imports.push_back(std::move(imp));
  }
  return ok();
}

Status Decoder::functions(Reader& r) {
  VELMOR_TRY_ASSIGN(const std::uint32_t n, r.count(bounds_.functions, "functions"));
  if (module_->func_types.size() + n > bounds_.functions) return r.fail("too many functions");
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t at = r.offset();
    VELMOR_TRY_ASSIGN(const std::uint32_t t, r.u32());
    if (t >= module_->types.size()) return fail_at(at, "unknown type index");
    module_->func_types.push_back(t);
  }
  declared_funcs_ = n;
  declared_refs_.assign(module_->func_types.size(), false);
  return ok();
}

Status Decoder::tables(Reader& r) {
  VELMOR_TRY_ASSIGN(const std::uint32_t n, r.count(bounds_.tables, "tables", 3));
  for (std::uint32_t i = 0; i < n; ++i) VELMOR_CHECK(add_table(r));
  return ok();
}

Status Decoder::memories(Reader& r) {
  VELMOR_TRY_ASSIGN(const std::uint32_t n, r.count(bounds_.tables, "memories", 2));
  for (std::uint32_t i = 0; i < n; ++i) VELMOR_CHECK(add_memory(r, r.offset()));
  return ok();
}

Result<std::uint32_t> Decoder::func_index(Reader& r) {
  const std::size_t at = r.offset();
  VELMOR_TRY_ASSIGN(const std::uint32_t f, r.u32());
  if (f >= module_->func_types.size()) return fail_at(at, "unknown function " + std::to_string(f));
  if (declared_refs_.size() < module_->func_types.size()) {
    declared_refs_.resize(module_->func_types.size(), false);
  }
  return f;
}

Result<ConstExpr> Decoder::const_expr(Reader& r, ValType expected) {
  const std::size_t at = r.offset();
  VELMOR_TRY_ASSIGN(const std::uint8_t op, r.u8());
  ConstExpr e;
  switch (op) {
    case 0x41: {
      VELMOR_TRY_ASSIGN(const std::int32_t v, r.s32());
      e = {ConstExpr::Op::Const, ValType::I32, static_cast<std::uint32_t>(v)};
      break;
    }
    case 0x42: {
      VELMOR_TRY_ASSIGN(const std::int64_t v, r.s64());
      e = {ConstExpr::Op::Const, ValType::I64, static_cast<std::uint64_t>(v)};
      break;
    }
    case 0x43: {
      VELMOR_TRY_ASSIGN(const std::uint32_t v, r.fixed32());
      e = {ConstExpr::Op::Const, ValType::F32, v};
      break;
    }
    case 0x44: {
      VELMOR_TRY_ASSIGN(const std::uint64_t v, r.fixed64());
      e = {ConstExpr::Op::Const, ValType::F64, v};
      break;
    }
    case 0x23: {
      VELMOR_TRY_ASSIGN(const std::uint32_t g, r.u32());
      if (g >= module_->imported_globals) {
        return fail_at(at, "a constant expression may read only an imported global");
      }
      if (module_->global_types[g].mutable_) {
        return fail_at(at, "a constant expression may not read a mutable global");
      }
      e = {ConstExpr::Op::GlobalGet, module_->global_types[g].type, g};
      break;
    }
    case 0xd0: {
      VELMOR_TRY_ASSIGN(const ValType t, read_ref_type(r));
      e = {ConstExpr::Op::RefNull, t, 0};
      break;
    }
    case 0xd2: {
      VELMOR_TRY_ASSIGN(const std::uint32_t f, func_index(r));
      declared_refs_[f] = true;
      e = {ConstExpr::Op::RefFunc, ValType::FuncRef, f};
      break;
    }
    default:
      return fail_at(at, "not a constant expression");
  }
  if (e.type != expected) {
    return fail_at(at, std::string("a constant expression of type ") + type_name(e.type) +
                           " where " + type_name(expected) + " is needed");
  }
  const std::size_t end_at = r.offset();
  VELMOR_TRY_ASSIGN(const std::uint8_t end, r.u8());
  if (end != 0x0b) return fail_at(end_at, "a constant expression has more than one instruction");
  return e;
}

Status Decoder::globals(Reader& r) {
  VELMOR_TRY_ASSIGN(const std::uint32_t n, r.count(bounds_.globals, "globals", 4));
  if (module_->global_types.size() + n > bounds_.globals) return r.fail("too many globals");
  for (std::uint32_t i = 0; i < n; ++i) {
    Global g;
    VELMOR_TRY_ASSIGN(g.type.type, read_val_type(r));
    const std::size_t at = r.offset();
    VELMOR_TRY_ASSIGN(const std::uint8_t mut, r.u8());
    if (mut > 1) return fail_at(at, "malformed mutability");
    g.type.mutable_ = mut == 1;
    VELMOR_TRY_ASSIGN(g.init, const_expr(r, g.type.type));
    module_->global_types.push_back(g.type);
    module_->globals.push_back(g);
  }
  return ok();
}

Status Decoder::exports(Reader& r) {
  VELMOR_TRY_ASSIGN(const std::uint32_t n, r.count(bounds_.exports, "exports", 3));
  for (std::uint32_t i = 0; i < n; ++i) {
    Export e;
    const std::size_t at = r.offset();
    VELMOR_TRY_ASSIGN(e.name, r.name());
    VELMOR_TRY_ASSIGN(const std::uint8_t kind, r.u8());
    if (kind > 3) return fail_at(at, "malformed export kind");
    e.kind = static_cast<ExternKind>(kind);
    const std::size_t index_at = r.offset();
    if (e.kind == ExternKind::Func) {
      VELMOR_TRY_ASSIGN(e.index, func_index(r));
      declared_refs_[e.index] = true;
    } else {
      VELMOR_TRY_ASSIGN(e.index, r.u32());
      const std::size_t limit = e.kind == ExternKind::Table    ? module_->tables.size()
                                : e.kind == ExternKind::Memory ? module_->memories.size()
                                                               : module_->global_types.size();
      if (e.index >= limit) {
        return fail_at(index_at, std::string("unknown ") + extern_kind_name(e.kind) + " " +
                                     std::to_string(e.index));
      }
    }
    if (!module_->export_index.emplace(e.name, i).second) {
      return fail_at(at, "duplicate export name \"" + e.name + "\"");
    }
    module_->exports.push_back(std::move(e));
  }
  return ok();
}

Status Decoder::start(Reader& r) {
  const std::size_t at = r.offset();
  VELMOR_TRY_ASSIGN(const std::uint32_t f, func_index(r));
  const FuncType& t = module_->func_type(f);
  if (!t.params.empty() || !t.results.empty()) {
    return fail_at(at, "the start function must take and give nothing");
  }
  module_->has_start = true;
  module_->start = f;
  return ok();
}

Status Decoder::elements(Reader& r) {
  VELMOR_TRY_ASSIGN(const std::uint32_t n, r.count(bounds_.segments, "element segments"));
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t at = r.offset();
    VELMOR_TRY_ASSIGN(const std::uint32_t flags, r.u32());
    if (flags > 7) return fail_at(at, "malformed element segment flags");
    ElementSegment seg;
    const bool passive_or_declared = (flags & 1U) != 0;
    const bool explicit_table = (flags & 2U) != 0;
    const bool expressions = (flags & 4U) != 0;
    if (!passive_or_declared) {
      seg.mode = ElementSegment::Mode::Active;
      if (explicit_table) {
        VELMOR_TRY_ASSIGN(seg.table, r.u32());
      }
      if (seg.table >= module_->tables.size()) {
        return fail_at(at, "unknown table " + std::to_string(seg.table));
      }
      VELMOR_TRY_ASSIGN(seg.offset, const_expr(r, ValType::I32));
    } else {
      seg.mode = explicit_table ? ElementSegment::Mode::Declarative : ElementSegment::Mode::Passive;
    }
    if (passive_or_declared || explicit_table) {
      if (expressions) {
        VELMOR_TRY_ASSIGN(seg.type, read_ref_type(r));
      } else {
        const std::size_t kind_at = r.offset();
        VELMOR_TRY_ASSIGN(const std::uint8_t kind, r.u8());
        if (kind != 0) return fail_at(kind_at, "malformed element kind");
      }
    }
    VELMOR_TRY_ASSIGN(const std::uint32_t count,
                      r.count(bounds_.segment_elements, "segment elements"));
    seg.items.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
      if (expressions) {
        VELMOR_TRY_ASSIGN(ConstExpr e, const_expr(r, seg.type));
        seg.items.push_back(e);
      } else {
        VELMOR_TRY_ASSIGN(const std::uint32_t f, func_index(r));
        declared_refs_[f] = true;
        seg.items.push_back({ConstExpr::Op::RefFunc, ValType::FuncRef, f});
      }
    }
    if (seg.mode == ElementSegment::Mode::Active &&
        module_->tables[seg.table].element != seg.type) {
      return fail_at(at, "an element segment's type differs from its table's");
    }
    module_->elements.push_back(std::move(seg));
  }
  return ok();
}

Status Decoder::data_count(Reader& r) {
  VELMOR_TRY_ASSIGN(data_count_, r.u32());
  if (data_count_ > bounds_.segments) return r.fail("too many data segments");
  has_data_count_ = true;
  return ok();
}

Status Decoder::code(Reader& r) {
  saw_code_ = true;
  VELMOR_TRY_ASSIGN(const std::uint32_t n, r.count(bounds_.functions, "function bodies"));
  if (n != declared_funcs_) {
    return r.fail("the code section has " + std::to_string(n) + " bodies for " +
                  std::to_string(declared_funcs_) + " functions");
  }
  declared_refs_.resize(module_->func_types.size(), false);
  const detail::BodyContext context{*module_, bounds_, declared_refs_, has_data_count_,
                                    data_count_};
  module_->functions.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t at = r.offset();
    VELMOR_TRY_ASSIGN(const std::uint32_t size, r.u32());
    if (size > bounds_.body_bytes) {
      return fail_at(at, "a function body of " + std::to_string(size) +
                             " bytes is more than this engine takes");
    }
    const std::size_t body_at = r.offset();
    VELMOR_TRY_ASSIGN(const auto body, r.bytes(size));
    const std::uint32_t func = module_->imported_funcs + i;
    auto translated = detail::translate_function(context, func, body, body_at);
    if (!translated) {
      return std::move(translated).error().context("in function " + std::to_string(func));
    }
    code_instructions_ += translated->code.size();
    if (code_instructions_ > bounds_.code_instructions) {
      return fail_at(at, "the module's code translates to more than " +
                             std::to_string(bounds_.code_instructions) +
                             " instructions, more than this engine takes");
    }
    module_->functions.push_back(std::move(translated).value());
  }
  return ok();
}

Status Decoder::data(Reader& r) {
  VELMOR_TRY_ASSIGN(const std::uint32_t n, r.count(bounds_.segments, "data segments"));
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t at = r.offset();
    VELMOR_TRY_ASSIGN(const std::uint32_t flags, r.u32());
    DataSegment seg;
    if (flags > 2) return fail_at(at, "malformed data segment flags");
    if (flags != 1) {
      std::uint32_t memory = 0;
      if (flags == 2) {
        VELMOR_TRY_ASSIGN(memory, r.u32());
      }
      if (memory >= module_->memories.size())
        return fail_at(at, "unknown memory " + std::to_string(memory));
      seg.active = true;
      VELMOR_TRY_ASSIGN(seg.offset, const_expr(r, ValType::I32));
    }
    VELMOR_TRY_ASSIGN(const std::uint32_t size, r.count(0xffffffffU, "data bytes"));
    seg.begin = r.offset();
    seg.size = size;
    VELMOR_CHECK(r.bytes(size));
    module_->data.push_back(seg);
  }
  return ok();
}

}  // namespace

Result<std::shared_ptr<const Module>> compile_module(std::span<const std::uint8_t> bytes,
                                                     const ModuleBounds& bounds, bool native_code) {
  Decoder decoder(bytes, bounds, native_code);
  return decoder.run();
}

}  // namespace velmor::wasm
