#include "manifest/manifest_query.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "manifest/manifest_load.hpp"
#include "manifest/manifest_when.hpp"
#include "value/units.hpp"

namespace velmor {
namespace {

const Value& no_facts() {
  static const Value facts{Record{}};
  return facts;
}

// How many copies a derived group has on this node.
std::int64_t derived_count(const Manifest& m, const std::string& path, const toml::Value& params) {
  if (const toml::Value* v = setting_at(params, path)) {
    if (v->is_integer() && v->as_integer() >= 1) return v->as_integer();
    if (v->is_array()) return static_cast<std::int64_t>(v->as_array().size());
  }
  if (const ParamDecl* p = manifest_param(m, path)) {
    if (p->default_ && p->default_->is_integer() && p->default_->as_integer() >= 1) {
      return p->default_->as_integer();
    }
  }
  return 0;
}

const toml::Value* dimension_of(const std::optional<toml::Value>& dimension) {
  return dimension ? &*dimension : nullptr;
}

bool is_number_type(const ValueType& type) {
  return type.kind == ValueTypeKind::F32;
}

Result<ValueType> nested_or_plain(const Manifest& m, const std::string& path,
                                  const FieldDecl& field);

// The record type described by the fields under `path` when `type` is record or array<record>
// and some fields are declared under it; none otherwise.
std::optional<Result<ValueType>> nested_field_type(const Manifest& m, const std::string& path,
                                                   const std::string& type) {
  if (type != "record" && type != "array<record>") return std::nullopt;
  const std::vector<const FieldDecl*> fields = manifest_fields_of(m, path);
  if (fields.empty()) return std::nullopt;
  std::vector<TypeField> members;
  for (const FieldDecl* f : fields) {
    auto member = nested_or_plain(m, path, *f);
    if (!member.ok()) return Result<ValueType>(std::move(member).error());
    members.push_back(TypeField{f->name, std::move(member).value()});
  }
  ValueType record = ValueType::record(std::move(members));
  if (type == "array<record>") return Result<ValueType>(ValueType::array(std::move(record)));
  return Result<ValueType>(std::move(record));
}

Result<ValueType> nested_or_plain(const Manifest& m, const std::string& path,
                                  const FieldDecl& field) {
  if (auto nested = nested_field_type(m, path + "." + field.name, field.type)) {
    return std::move(*nested);
  }
  return with_context(parse_value_type(field.type, dimension_of(field.dimension)),
                      [&] { return "field '" + path + "." + field.name + "'"; });
}

std::vector<std::string> port_field_names(const Manifest& m, const PortSpec& port,
                                          const toml::Value& params) {
  std::vector<std::string> names;
  if (port.fields_from) {
    if (port.fields_from->starts_with("facts.")) return names;  // no caller passes facts
    const toml::Value* list = setting_at(params, *port.fields_from);
    if (list == nullptr || !list->is_array()) return names;
    for (const toml::Value& item : list->as_array()) {
      if (item.is_string()) {
        names.push_back(item.as_string());
      } else if (item.is_table()) {
        const toml::Value* name = item.as_table().find("name");
        if (name != nullptr && name->is_string()) names.push_back(name->as_string());
      }
    }
    return names;
  }
  if (!port.fields.empty()) return port.fields;
  for (const FieldDecl* f : manifest_fields_of(m, port.name)) names.push_back(f->name);
  return names;
}

}  // namespace

const toml::Value* setting_at(const toml::Value& params, std::string_view path) {
  const toml::Value* at = &params;
  std::size_t start = 0;
  while (true) {
    if (!at->is_table()) return nullptr;
    const std::size_t dot = path.find('.', start);
    const std::string_view segment =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    at = at->as_table().find(segment);
    if (at == nullptr) return nullptr;
    if (dot == std::string_view::npos) return at;
    start = dot + 1;
  }
}

bool when_holds(const std::optional<std::string>& when, const toml::Value& params,
                const Value& facts) {
  if (!when) return true;
  return condition_eval(*when, params, facts).value_or(true);
}

std::vector<std::string> manifest_port_names(const Manifest& m, const toml::Value& params) {
  std::vector<const PortSpec*> kept;
  for (const PortSpec& p : m.port) {
    if (when_holds(p.when, params, no_facts())) kept.push_back(&p);
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kept.size();) {
    if (!kept[i]->derived_from) {
      names.push_back(kept[i]->name);
      ++i;
      continue;
    }
    const std::string& source = *kept[i]->derived_from;
    std::size_t end = i;
    while (end < kept.size() && kept[end]->derived_from == source) ++end;
    const std::int64_t count = derived_count(m, source, params);
    for (std::int64_t k = 1; k <= count; ++k) {
      for (std::size_t j = i; j < end; ++j) {
        names.push_back(replace_all(kept[j]->name, "{n}", std::to_string(k)));
      }
    }
    i = end;
  }
  return names;
}

std::vector<const InputDecl*> manifest_active_inputs(const Manifest& m, const toml::Value& params) {
  std::vector<const InputDecl*> active;
  for (const InputDecl& in : m.input) {
    if (when_holds(in.when, params, no_facts())) active.push_back(&in);
  }
  return active;
}

std::vector<std::string> manifest_branch_names(const Manifest& m, const toml::Value& params) {
  std::vector<std::string> names;
  for (const BranchDecl& b : m.branch) {
    if (!b.from) {
      names.push_back(b.name);
      continue;
    }
    const toml::Value* list = setting_at(params, *b.from);
    if (list == nullptr || !list->is_array()) continue;
    for (const toml::Value& item : list->as_array()) {
      if (item.is_string()) names.push_back(item.as_string());
      if (item.is_integer()) names.push_back(std::to_string(item.as_integer()));
    }
  }
  return names;
}

std::vector<std::string> manifest_param_list(const Manifest& m) {
  std::vector<std::string> names;
  for (const InputDecl& in : m.input) names.push_back(in.name);
  for (const ParamDecl& p : m.param) names.push_back(p.path);
  std::stable_sort(names.begin(), names.end());
  return names;
}

const ParamDecl* manifest_param(const Manifest& m, std::string_view path) {
  for (const ParamDecl& p : m.param) {
    if (p.path == path) return &p;
  }
  return nullptr;
}

std::optional<ParamDecl> manifest_setting_decl(const Manifest& m, std::string_view key) {
  const ParamDecl* best = nullptr;
  for (const ParamDecl& p : m.param) {
    const bool governs = p.path == key || (key.size() > p.path.size() && key.starts_with(p.path) &&
                                           key[p.path.size()] == '.');
    if (governs && (best == nullptr || p.path.size() >= best->path.size())) best = &p;
  }
  if (best != nullptr) return *best;
  for (const InputDecl& in : m.input) {
    if (in.name != key) continue;
    ParamDecl made;
    made.path = in.name;
    made.type = in.variadic ? "list" : "string";
    made.required = in.required;
    made.hint = in.hint;
    return made;
  }
  const std::string items = std::string(key) + "[]";
  for (const ParamDecl& p : m.param) {
    if (p.path.starts_with(items)) return p;
  }
  return std::nullopt;
}

std::vector<const FieldDecl*> manifest_fields_of(const Manifest& m, std::string_view of) {
  std::vector<const FieldDecl*> fields;
  for (const FieldDecl& f : m.field) {
    if (f.of == of) fields.push_back(&f);
  }
  return fields;
}

std::vector<std::string> describe_capabilities(const Capabilities& c) {
  std::vector<std::string> phrases;
  if (c.files) phrases.push_back("writes files under the inspection's folder");
  for (const std::string& protocol : c.net) {
    std::string upper = protocol;
    for (char& ch : upper) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    phrases.push_back("opens " + upper + " connections");
  }
  if (c.secrets) phrases.push_back("reads a secret from this machine's secrets file");
  return phrases;
}

int palette_rank(std::string_view category) {
  for (std::size_t i = 0; i < kPaletteCategories.size(); ++i) {
    if (kPaletteCategories[i] == category) return static_cast<int>(i);
  }
  return 12;
}

Result<ValueType> input_value_type(const InputDecl& input, const toml::Value& params) {
  std::vector<ValueType> types;
  if (!input.dimension_from) {
    for (const std::string& t : input.types) {
      VELMOR_TRY_ASSIGN(ValueType type, parse_value_type(t, dimension_of(input.dimension)));
      types.push_back(std::move(type));
    }
  } else {
    const toml::Value* setting = setting_at(params, *input.dimension_from);
    const std::string word = setting != nullptr && setting->is_string() ? setting->as_string() : "";
    VELMOR_TRY_ASSIGN(const UnitMeaning unit, with_context(parse_units(word), [&] {
                        return "input '" + input.name + "' takes its dimension from '" +
                               *input.dimension_from + "'";
                      }));
    for (const std::string& t : input.types) {
      if (t == "f32" || t == "f64") {
        types.push_back(ValueType::f32(unit.dim));
      } else {
        VELMOR_TRY_ASSIGN(ValueType type, parse_value_type(t, nullptr));
        types.push_back(std::move(type));
      }
    }
  }
  if (types.empty()) {
    return Error("input '" + input.name +
                 "' declares no `types`. An input with no type cannot be checked at author "
                 "time, which is the whole of what a declared type is for.");
  }
  if (types.size() == 1) return std::move(types.front());
  return ValueType::union_of(std::move(types));
}

Result<ValueType> port_record_type(const Manifest& m, std::string_view port_name,
                                   const toml::Value& params) {
  const PortSpec* port = nullptr;
  for (const PortSpec& p : m.port) {
    if (p.name == port_name) {
      port = &p;
      break;
    }
  }
  if (port == nullptr) return Error("port '" + std::string(port_name) + "' is not declared");

  const std::vector<const FieldDecl*> catalogue = manifest_fields_of(m, port->name);
  std::optional<std::string> summarises;
  std::optional<ValueType> fallback;
  if (port->fields_are) {
    const std::string& are = *port->fields_are;
    if (are.size() > 13 && are.starts_with("distribution<") && are.ends_with(">")) {
      summarises = are.substr(13, are.size() - 14);
    } else {
      VELMOR_TRY_ASSIGN(fallback, parse_value_type(are, dimension_of(port->dimension)));
    }
  }

  std::vector<TypeField> members;
  for (const std::string& name : port_field_names(m, *port, params)) {
    if (summarises) {
      const FieldDecl* source = nullptr;
      for (const FieldDecl* f : manifest_fields_of(m, *summarises)) {
        if (f->name == name) {
          source = f;
          break;
        }
      }
      if (source == nullptr) {
        return Error("port '" + port->name + "' summarises '" + *summarises +
                     "', whose catalogue has no field '" + name + "'");
      }
      VELMOR_TRY_ASSIGN(
          const ValueType type,
          with_context(parse_value_type(source->type, dimension_of(source->dimension)),
                       [&] { return "field '" + *summarises + "." + name + "'"; }));
      std::vector<TypeField> summary;
      if (is_number_type(type)) {
        for (const char* word : {"min", "max", "mean", "stddev", "sum"}) {
          summary.push_back(TypeField{word, type});
        }
      }
      members.push_back(TypeField{name, ValueType::record(std::move(summary))});
      continue;
    }
    const FieldDecl* described = nullptr;
    for (const FieldDecl* f : catalogue) {
      if (f->name == name) {
        described = f;
        break;
      }
    }
    if (described != nullptr) {
      VELMOR_TRY_ASSIGN(ValueType type, nested_or_plain(m, port->name, *described));
      members.push_back(TypeField{name, std::move(type)});
    } else if (fallback) {
      members.push_back(TypeField{name, *fallback});
    } else {
      return Error("port '" + port->name + "' has a field '" + name +
                   "' that the field catalogue does not describe, and the port declares no "
                   "`fields_are`.");
    }
  }
  return ValueType::record(std::move(members));
}

}  // namespace velmor
