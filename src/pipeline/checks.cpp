/*
 * Evaluates the expressions a manifest declares for its checks against one node of a pipeline,
 * before anything runs. A check's `when` text is parsed and evaluated through AuthorResolver,
 * which answers names from the node's settings and facts and function calls from the author-time
 * predicates. The result becomes a finding, an undecided check or nothing, and the same evaluator
 * fills the braces in messages and decides which parameters are unavailable. Settings reach
 * expressions as a nested record whose numbers carry the dimension their parameter declares.
 */
#include "pipeline/checks.hpp"

#include <fmt/format.h>

#include "expr/expr_parse.hpp"
#include "manifest/manifest_load.hpp"
#include "manifest/manifest_query.hpp"
#include "pipeline/author_predicates.hpp"
#include "value/value_type.hpp"

namespace velmor {
namespace {

// The dimension a unit word written into a setting stands for; none for any other word.
Dimension unit_word_dimension(std::string_view word) {
  // Units of one kind share a dimension, so `px` and `mm` both give length 1; the scale between
  // them is not represented here.
  if (word == "px" || word == "mm") return Dimension{.length = 1};
  if (word == "px2" || word == "mm2") return Dimension{.length = 2};
  if (word == "deg") return Dimension{.angle = 1};
  if (word == "ms") return Dimension{.time = 1};
  if (word == "gl") return Dimension{.intensity = 1};
  if (word == "count") return Dimension{.count = 1};
  return {};
}

// The dimension a parameter's numbers carry on this node.
Dimension declared_dimension(const ParamDecl& param, const Manifest& manifest,
                             const toml::Value& params) {
  // A fixed dimension takes precedence over `dimension_from`. If its text does not parse, the
  // numbers count as dimensionless and no error is raised.
  if (param.dimension) {
    auto dim = parse_dimension(*param.dimension);
    return dim.ok() ? *dim : Dimension{};
  }
  // Here the dimension follows another parameter that holds a unit word. The node's own setting is
  // consulted first, then that parameter's default: with `dimension_from` naming `unit` and the
  // node setting `unit` to "mm2", the numbers become length 2. If neither is a string, they stay
  // dimensionless.
  if (param.dimension_from) {
    auto setting = toml_value_at_path(params, *param.dimension_from);
    if (setting && setting->is_string()) return unit_word_dimension(setting->as_string());
    for (const ParamDecl& other : manifest.param) {
      if (other.path != *param.dimension_from) continue;
      if (other.default_ && other.default_->is_string()) {
        return unit_word_dimension(other.default_->as_string());
      }
      break;
    }
  }
  return {};
}

bool record_has(const Record& record, std::string_view name) {
  for (const RecordField& field : record.fields) {
    if (field.name == name) return true;
  }
  return false;
}

// Builds the record in two passes. Every declared parameter gets an entry, from the node's
// setting, else the default, else an absence that says it is unset, so an expression can tell an
// unset parameter from an unknown one. Settings that no parameter declares follow.
Value params_value(const AuthorScope& scope) {
  const NodeEntry& entry = scope.entry();
  Record record;
  for (const ParamDecl& param : scope.manifest->param) {
    Value value;
    const Dimension dim = declared_dimension(param, *scope.manifest, entry.params);
    if (auto setting = toml_value_at_path(entry.params, param.path)) {
      value = toml_to_value(*setting, dim);
    } else if (param.default_) {
      value = toml_to_value(*param.default_, dim);
    } else {
      value = absent_none(fmt::format("'{}' is not set and has no default", param.path));
    }
    record_insert_path(record, param.path, std::move(value));
  }
  if (entry.params.is_table()) {
    const toml::Table& table = entry.params.as_table();
    for (std::size_t i : table.sorted()) {
      // Tests top-level names only. Once `roi.width` is declared, the record already has `roi`, so
      // an undeclared key inside the node's `roi` table is left out, while an undeclared top-level
      // key is added without a dimension.
      if (record_has(record, table.key(i))) continue;
      record.fields.push_back(RecordField{table.key(i), toml_to_value(table.value(i))});
    }
  }
  return Value(std::move(record));
}

Value facts_value(const AuthorScope& scope) {
  const NodeEntry& entry = scope.entry();
  std::vector<NodeFact> facts;
  // An entry may have no node object; it is then treated like a node that reports nothing, and the
  // answer is an absence rather than an empty record.
  if (entry.node) facts = entry.node->facts();
  if (facts.empty()) {
    return Absence{AbsentReason::not_applicable,
                   fmt::format("'{}' reports no facts: it has no model or other file to learn any "
                               "from",
                               entry.type_id)};
  }
  Record record;
  for (NodeFact& fact : facts) {
    record.fields.push_back(RecordField{std::move(fact.name), toml_to_value(fact.value)});
  }
  return Value(std::move(record));
}

// The value of one expression text in the scope: a parse failure or an evaluation failure is the
// error.
Result<Value> scope_eval(const AuthorScope& scope, std::string_view text) {
  // A parse error returns from here, before the resolver is built.
  VELMOR_TRY_ASSIGN(Expression expression, expr_parse(text));
  const AuthorResolver resolver(scope);
  return expression_eval(expression, resolver);
}

}  // namespace

// An unknown name yields an absence, not an error, so the explanation travels as a value. In
// check_evaluate, a `when` that comes out absent makes the check undecided and shows this text as
// the reason.
Value author_scope_lookup(const AuthorScope& scope, std::string_view name) {
  if (name == "params") return params_value(scope);
  if (name == "facts") return facts_value(scope);
  return absent_none(
      fmt::format("nothing named '{}' is in author-time scope -- it binds `params`, `facts` and "
                  "the predicates, and deliberately cannot reach another node",
                  name));
}

Result<Value> AuthorResolver::lookup_name(std::string_view word) const {
  return author_scope_lookup(scope_, word);
}

std::optional<Result<Value>> AuthorResolver::call_function(std::string_view name,
                                                           std::span<const Value> args) const {
  std::optional<Value> answer = author_scope_call(scope_, name, args);
  // No answer means the name is not a predicate, which leaves the call to the built-in functions.
  // An absence returned by a predicate is an answer and is passed on as one.
  if (!answer) return std::nullopt;
  return Result<Value>(std::move(*answer));
}

// Hands out a copy, so the result does not depend on the lifetime of `table`.
std::optional<toml::Value> toml_value_at_path(const toml::Value& table, std::string_view path) {
  const toml::Value* found = setting_at(table, path);
  if (found == nullptr) return std::nullopt;
  return *found;
}

// `dim` applies to a number passed in directly; elements of arrays and tables are converted
// without it. An integer stays an integer while dimensionless but becomes a floating-point Scalar
// once it has a dimension: 5 with length 1 turns into 5.0 with length 1. A float becomes a Scalar
// either way.
Value toml_to_value(const toml::Value& value, Dimension dim) {
  switch (value.kind()) {
    case toml::Kind::String:
      return Value(value.as_string());
    case toml::Kind::Integer:
      if (dim == Dimension{}) return Value(value.as_integer());
      return Value(Scalar{static_cast<double>(value.as_integer()), dim, false});
    case toml::Kind::Float:
      return Value(Scalar{value.as_float(), dim, false});
    case toml::Kind::Boolean:
      return Value(value.as_boolean());
    case toml::Kind::Array: {
      Array list;
      for (const toml::Value& item : value.as_array()) list.items.push_back(toml_to_value(item));
      return Value(std::move(list));
    }
    case toml::Kind::Table: {
      Record record;
      const toml::Table& table = value.as_table();
      for (std::size_t i : table.sorted()) {
        record.fields.push_back(RecordField{table.key(i), toml_to_value(table.value(i))});
      }
      return Value(std::move(record));
    }
    // The kinds not listed above are taken to be dates or times and are kept as their text.
    default:
      return Value(value.as_datetime().text);
  }
}

// Splits at the first dot and recurses, creating records on the way: `a.b.c` enters `a` with `b.c`
// left, then `b` with `c` left, and stores the value there. The last segment replaces a field of
// the same name, and the new one goes to the end of the record.
void record_insert_path(Record& record, std::string_view name, Value value) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    std::erase_if(record.fields, [&](const RecordField& field) { return field.name == name; });
    record.fields.push_back(RecordField{std::string(name), std::move(value)});
    return;
  }
  const std::string_view head = name.substr(0, dot);
  const std::string_view rest = name.substr(dot + 1);
  for (RecordField& field : record.fields) {
    if (field.name != head) continue;
    if (auto* inner = std::get_if<Record>(&field.value)) {
      record_insert_path(*inner, rest, std::move(value));
      // Returning at once matters, because `value` has been moved from and must not be inserted
      // again below.
      return;
    }
  }
  Record inner;
  record_insert_path(inner, rest, std::move(value));
  record.fields.push_back(RecordField{std::string(head), Value(std::move(inner))});
}

std::size_t node_line(const Pipeline& pipeline, std::size_t index) {
  return index < pipeline.sources.size() ? pipeline.sources[index].line : 1;
}

// Replaces each `{expression}` with the plain text of its value. In "max {x} px" the braces are at
// 4 and 6, so `x` is evaluated and copying resumes at 7. The first closing brace ends the
// expression, which therefore cannot contain one itself.
std::string check_message_interpolate(const AuthorScope& scope, std::string_view message) {
  std::string out;
  std::size_t at = 0;
  while (at < message.size()) {
    const std::size_t open = message.find('{', at);
    if (open == std::string_view::npos) {
      out.append(message.substr(at));
      break;
    }
    out.append(message.substr(at, open - at));
    const std::size_t close = message.find('}', open + 1);
    if (close == std::string_view::npos) {
      // An opening brace without a partner is no error; the rest of the message is copied as it
      // stands.
      out.append(message.substr(open));
      break;
    }
    auto value = scope_eval(scope, message.substr(open + 1, close - open - 1));
    if (value.ok()) {
      out += value_plain_text(*value);
    } else {
      // A placeholder that fails to parse or evaluate stays visible with its braces, so a faulty
      // message does not suppress the finding.
      out.append(message.substr(open, close - open + 1));
    }
    at = close + 1;
  }
  return out;
}

// Gives an error if `when` fails to parse or evaluate, an empty outcome if it is false, a finding
// if it is true, and an undecided check if it is absent or not a boolean. Numbers do not count as
// truth values, so a `when` that yields 1 is undecided.
Result<CheckOutcome> check_evaluate(const AuthorScope& scope, const CheckDecl& check) {
  VELMOR_TRY_ASSIGN(Value result, scope_eval(scope, check.when));
  const NodeEntry& entry = scope.entry();
  if (const auto* absence = std::get_if<Absence>(&result)) {
    std::string why =
        absence->detail ? *absence->detail : std::string(absent_reason_word(absence->reason));
    return CheckOutcome(UndecidedCheck{entry.id, check.id, std::move(why)});
  }
  if (const bool* yes = std::get_if<bool>(&result)) {
    if (!*yes) return CheckOutcome();
    LintFinding finding;
    finding.check = check.id;
    finding.message = check_message_interpolate(scope, check.message);
    finding.node = entry.id;
    finding.explain = check.explain;
    finding.source = check.source;
    finding.line = node_line(*scope.pipeline, scope.node);
    finding.severity = check.severity;
    return CheckOutcome(std::move(finding));
  }
  return CheckOutcome(UndecidedCheck{entry.id, check.id,
                                     fmt::format("its `when` clause produced {}, not a yes or a no",
                                                 value_type_name(value_type(result)))});
}

// Lists parameter paths with the reason each is unavailable, in manifest order. An index out of
// range or a node type without a manifest gives an empty list. The scope built here borrows
// pointers to the arguments, so it must not outlive the call.
std::vector<std::pair<std::string, std::string>> unavailable_params(
    const Pipeline& pipeline, const ManifestRegistry& manifests, std::size_t index,
    const std::optional<std::filesystem::path>& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  if (index >= pipeline.graph.nodes.size()) return out;
  const Manifest* manifest = manifest_registry_get(manifests, pipeline.graph.nodes[index].type_id);
  if (manifest == nullptr) return out;
  AuthorScope scope;
  scope.pipeline = &pipeline;
  scope.node = index;
  scope.manifest = manifest;
  scope.manifests = &manifests;
  scope.folder = folder ? &*folder : nullptr;
  for (const ParamDecl& param : manifest->param) {
    if (!param.unavailable_because) continue;
    // A parameter that has a reason but no condition is listed unconditionally.
    bool listed = true;
    if (param.available_when) {
      // A condition that does not parse or evaluate never greys a parameter out.
      auto value = scope_eval(scope, *param.available_when);
      const bool* yes = value.ok() ? std::get_if<bool>(&*value) : nullptr;
      // Only a definite false lists the parameter. An error, an absence or a value that is not a
      // boolean leaves it available.
      listed = yes != nullptr && !*yes;
    }
    if (listed) out.emplace_back(param.path, *param.unavailable_because);
  }
  return out;
}

// Follows the `file:line:column: severity: message` shape that editors can parse. Findings carry
// no column, so 1 is written. The node id is left out together with its separator when there is
// none.
std::string diagnostic_line(const LintFinding& finding, std::string_view file) {
  const std::string node = finding.node ? *finding.node + ": " : std::string();
  return fmt::format("{}:{}:1: {}: {}{} [{}]", file, finding.line, severity_word(finding.severity),
                     node, finding.message, finding.check);
}

// Findings of lower severity do not count against the result, and an empty list passes.
bool lint_has_no_errors(const std::vector<LintFinding>& findings) {
  for (const LintFinding& finding : findings) {
    if (finding.severity == Severity::error) return false;
  }
  return true;
}

}  // namespace velmor
