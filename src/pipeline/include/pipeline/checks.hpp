// Author-time checks: the findings an inspection gets before anything runs, the scope in which a
// node type's declared checks are judged, and the small readers of settings that scope shares.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "expr/eval.hpp"
#include "manifest/manifest.hpp"
#include "manifest/registry.hpp"
#include "pipeline/pipeline.hpp"
#include "toml/value.hpp"
#include "value/units.hpp"
#include "value/value.hpp"

namespace velmor {

struct RunRecord;

// One finding about an inspection, from the authoring passes or the pipeline lint.
struct LintFinding {
  std::string check;  // the finding's code
  std::string message;
  std::optional<std::string> node;
  std::optional<std::string> explain;
  std::optional<std::string> source;
  std::size_t line = 1;  // the node's line in pipeline.toml; 1 without a node
  Severity severity = Severity::warning;

  friend bool operator==(const LintFinding&, const LintFinding&) = default;
};

// A declared check whose `when` gave no yes or no.
struct UndecidedCheck {
  std::string node;
  std::string check;
  std::string why;

  friend bool operator==(const UndecidedCheck&, const UndecidedCheck&) = default;
};

// Everything a check's `when` may see of one node. It refers to all of it, for one evaluation.
struct AuthorScope {
  const Pipeline* pipeline = nullptr;
  std::size_t node = 0;                // index into the pipeline's node table
  const Manifest* manifest = nullptr;  // of the checked node's type
  const ManifestRegistry* manifests = nullptr;
  const RunRecord* last_run = nullptr;            // none when no run is recorded
  const std::filesystem::path* folder = nullptr;  // relative settings resolve against it

  const NodeEntry& entry() const { return pipeline->graph.nodes[node]; }
};

// The value of a bare name: `params`, `facts`, or an absence saying the name is not in scope.
Value author_scope_lookup(const AuthorScope& scope, std::string_view name);

// The scope as the evaluator's resolver: names through author_scope_lookup, calls through the
// author-time predicates first and the built-in functions after.
class AuthorResolver : public ValueResolver {
 public:
  explicit AuthorResolver(const AuthorScope& scope) : scope_(scope) {}
  Result<Value> lookup_name(std::string_view word) const override;
  std::optional<Result<Value>> call_function(std::string_view name,
                                             std::span<const Value> args) const override;

 private:
  const AuthorScope& scope_;
};

// The value a dotted path reaches from a table (a copy), or none.
std::optional<toml::Value> toml_value_at_path(const toml::Value& table, std::string_view path);

// A setting as a run-time value; numbers carry `dim` (all zero: a plain number; integers stay
// integers then).
Value toml_to_value(const toml::Value& value, Dimension dim = {});

// Inserts `value` under a dotted name: through existing record members, making new ones on the
// way; a plain name replaces every member of that name.
void record_insert_path(Record& record, std::string_view name, Value value);

// The line of a node's block as the pipeline records it; 1 when it records none.
std::size_t node_line(const Pipeline& pipeline, std::size_t index);

// The outcome of one declared check on one node.
using CheckOutcome = std::variant<std::monostate, LintFinding, UndecidedCheck>;

// Judges one declared check in the scope. Only a `when` that does not parse or whose evaluation
// fails is an error; everything else is an outcome.
Result<CheckOutcome> check_evaluate(const AuthorScope& scope, const CheckDecl& check);

// A check's message with each `{expression}` replaced by the plain text of its value; a part
// that does not parse or evaluate is kept as written.
std::string check_message_interpolate(const AuthorScope& scope, std::string_view message);

// The declared parameters of a node that its present settings make unavailable, as (path, reason)
// pairs in manifest order.
std::vector<std::pair<std::string, std::string>> unavailable_params(
    const Pipeline& pipeline, const ManifestRegistry& manifests, std::size_t index,
    const std::optional<std::filesystem::path>& folder);

// "{file}:{line}:1: {severity}: {node}: {message} [{check}]", the node part only with a node.
std::string diagnostic_line(const LintFinding& finding, std::string_view file);

// True when no finding is an error.
bool lint_has_no_errors(const std::vector<LintFinding>& findings);

}  // namespace velmor
