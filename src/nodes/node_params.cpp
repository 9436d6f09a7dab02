/*
 * Turns the words and tables of a node's settings into the enums, ports and values that the nodes
 * work with. The choice words are read once into an enum, and the matching predicate then decides
 * for each verdict whether something is logged or kept. The port helpers build on one another, so
 * required, variadic and reference are set in one place for each kind of input. Nothing here keeps
 * state between calls apart from one constant reader.
 */
#include "nodes/node_params.hpp"

#include <algorithm>
#include <utility>

namespace velmor::nodes {

Error params_reading_error(std::string_view type_id, const Error& error) {
  Error failure(toml::message_under_keys(error), ErrorKind::TomlRecord);
  failure.context("parsing " + std::string(type_id) + " params");
  return failure;
}

Result<LogWhen> read_log_when(const toml::Value& value, toml::Source source) {
  // Built on the first call and shared by later ones, so the word list is set up once.
  static const toml::EnumReader<LogWhen> reader(
      {{"always", LogWhen::always}, {"not_pass", LogWhen::not_pass}, {"fail", LogWhen::fail}});
  return reader(value, source);
}

bool log_when_takes(LogWhen when, const Value& verdict) {
  // Null for a value of any other kind, so a number and an absent value are treated alike:
  // `not_pass` logs them and `fail` does not.
  const Verdict* v = std::get_if<Verdict>(&verdict.variant());
  switch (when) {
    case LogWhen::always:
      return true;
    case LogWhen::not_pass:
      return v == nullptr || *v != Verdict::pass;
    case LogWhen::fail:
      return v != nullptr && *v == Verdict::fail;
  }
  return true;
}

namespace {

// One table serves both directions, so a word added here is known to keep_when_named and
// keep_when_word at once.
constexpr std::pair<std::string_view, KeepWhen> kKeepWhenWords[] = {
    {"not_pass", KeepWhen::not_pass}, {"fail", KeepWhen::fail},   {"warn", KeepWhen::warn},
    {"always", KeepWhen::always},     {"never", KeepWhen::never},
};

}  // namespace

std::optional<KeepWhen> keep_when_named(std::string_view word) {
  for (const auto& [name, when] : kKeepWhenWords) {
    if (name == word) return when;
  }
  return std::nullopt;
}

std::string_view keep_when_word(KeepWhen when) {
  for (const auto& [name, value] : kKeepWhenWords) {
    if (value == when) return name;
  }
  return {};
}

bool keep_when_takes(KeepWhen when, const std::optional<Verdict>& verdict) {
  switch (when) {
    case KeepWhen::not_pass:
      // An empty optional is unequal to every verdict, so a frame without one is kept here and
      // dropped by `fail` and `warn`.
      return verdict != Verdict::pass;
    case KeepWhen::fail:
      return verdict == Verdict::fail;
    case KeepWhen::warn:
      return verdict == Verdict::warn;
    case KeepWhen::always:
      return true;
    case KeepWhen::never:
      return false;
  }
  return false;
}

toml::Value params_without_inputs(const toml::Value& params,
                                  std::initializer_list<std::string_view> inputs) {
  // A value that is not a table goes on unchanged, which leaves its refusal to the settings
  // reader.
  if (!params.is_table()) return params;
  const toml::Table& table = params.as_table();
  toml::Table kept;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (std::find(inputs.begin(), inputs.end(), table.key(i)) != inputs.end()) continue;
    kept.add(table.key(i), table.value(i));
    // The entry just added is the last one, hence size - 1. Without its span, an error about a
    // kept key could not point at the place where it was written.
    kept.set_key_span(kept.size() - 1, table.key_span(i));
  }
  return toml::Value::table(std::move(kept), params.span());
}

PortDecl make_named_record_b(std::string name, ValueType type) {
  PortDecl port;
  port.name = std::move(name);
  port.port_type = std::move(type);
  port.required = true;
  return port;
}

PortDecl make_named_record_a(std::string name, ValueType type, std::string reference) {
  PortDecl port = make_named_record_b(std::move(name), std::move(type));
  port.reference = std::move(reference);
  return port;
}

PortDecl make_named_record_c(std::string name, ValueType element) {
  PortDecl port;
  port.name = std::move(name);
  port.port_type = ValueType::array(std::move(element));
  port.required = false;
  port.variadic = true;
  return port;
}

PortDecl input_port(std::string name, ValueType type, bool required) {
  PortDecl port = make_named_record_b(std::move(name), std::move(type));
  port.required = required;
  return port;
}

PortDecl list_input_port(std::string name, ValueType element) {
  return make_named_record_c(std::move(name), std::move(element));
}

PortDecl output_port(std::string name, ValueType type) {
  PortDecl port;
  port.name = std::move(name);
  port.port_type = std::move(type);
  return port;
}

Value count_value(std::uint64_t n) {
  // A double holds whole numbers exactly up to 2^53; larger counts are rounded.
  Scalar s;
  s.value = static_cast<double>(n);
  s.dim.count = 1;
  return s;
}

ValueType ratio_type() {
  return ValueType::f32(Dimension{});
}
ValueType count_type() {
  return ValueType::f32(Dimension{.count = 1});
}

Value ratio_value(double v) {
  return Scalar{v, Dimension{}, false};
}

}  // namespace velmor::nodes
