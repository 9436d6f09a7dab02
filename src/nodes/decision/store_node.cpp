/*
 * Turns rows of settings into checked expressions, then on a run evaluates them and writes the
 * results into the shared variable store. `bind` has to come before `configure`, because the rows
 * are checked against the variables it hands over. A run has three stages: work out the values
 * into a pending list, try them on a scratch store, then write the real one. An undecided guard or
 * an absent sum ends the run before any write and leaves its explanation in `reason_`, which
 * `absent_because` returns.
 */
#include "nodes/decision/store_node.hpp"

#include <algorithm>
#include <utility>

#include "expr/eval.hpp"
#include "nodes/decision/compute_inputs.hpp"
#include "nodes/decision/decision_params.hpp"
#include "nodes/node_expr.hpp"
#include "nodes/node_params.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

// The absence's detail, or the word of its reason when it has none.
std::string absence_words(const Value& value) {
  // The value must already be known to be absent, since `std::get` throws on any other kind; both
  // callers test `is_absent` first.
  const Absence& a = std::get<Absence>(value.variant());
  return a.detail ? *a.detail : std::string(absent_reason_word(a.reason));
}

}  // namespace

Status StoreNode::bind(const NodeContext& context) {
  state_ = context.state;
  variables_ = context.variables;
  return ok();
}

Result<NodePorts> StoreNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(StoreParams p, read_node_params("store", params, store_params_reader()));
  VELMOR_TRY_ASSIGN(std::vector<PortDecl> inputs, declare_in_entries(p.in, "sums", true));
  std::vector<std::string> in_names;
  for (const In& entry : p.in) in_names.push_back(entry.name);
  std::vector<Row> rows;
  for (std::size_t i = 0; i < p.set.size(); ++i) {
    const Set& set = p.set[i];
    // Only earlier rows are compared, which is enough to find each pair: with rows a, b, a the
    // third meets the first.
    for (std::size_t j = 0; j < i; ++j) {
      if (p.set[j].variable == set.variable) {
        return Error("this node writes `var." + set.variable +
                     "` twice. Which value the variable ends the frame holding would depend on "
                     "the order of the rows, and a decision made by ordering is one nobody can "
                     "see (refusal 3).");
      }
    }
    const bool declared = std::any_of(variables_.begin(), variables_.end(),
                                      [&](const Variable& v) { return v.name == set.variable; });
    if (!declared) {
      std::string names;
      for (const Variable& v : variables_) names += (names.empty() ? "" : ", ") + v.name;
      return Error("this node writes `var." + set.variable + "`, and " +
                   (variables_.empty() ? std::string("this pipeline declares none")
                                       : "it declares: " + names) +
                   ". A variable is declared with a `[[variable]]` block -- a name, a type, and "
                   "the value it starts at.");
    }
    VELMOR_TRY_ASSIGN(
        NodeExpression sum,
        parse_node_expression(set.expression, "the sum for `var." + set.variable + "`", in_names,
                              "set"));
    Row row{set.variable, std::move(sum.expression), std::nullopt};
    std::vector<PortDecl> implied = std::move(sum.ports);
    if (set.when) {
      VELMOR_TRY_ASSIGN(NodeExpression guard,
                        parse_node_expression(*set.when, "the `when` on `var." + set.variable + "`",
                                              in_names, "set"));
      // What the guard reads has to arrive through ports just as the sum's readings do, so both
      // lists are joined before they are added to the inputs.
      for (PortDecl& port : guard.ports) implied.push_back(std::move(port));
      row.guard = std::move(guard.expression);
    }
    add_implied_ports(inputs, std::move(implied), true);
    rows.push_back(std::move(row));
  }
  VELMOR_TRY_ASSIGN(NodePorts ports, node_check_ports(std::move(inputs), {}));
  // Replaced only once the rows and ports have all been accepted, so a refused configuration
  // leaves the earlier rows in place.
  rows_ = std::move(rows);
  return ports;
}

Result<NodeAnswer> StoreNode::run(const NodeInputs& inputs) {
  // Cleared first so that an explanation from the previous run cannot outlive it.
  reason_.reset();
  const NodeInputResolver resolver(inputs);
  // The names are pointers into `rows_`, which stays unchanged for the whole run; nothing is
  // written while this list fills, so a later failure has nothing to undo.
  std::vector<std::pair<const std::string*, Value>> pending;
  for (const Row& row : rows_) {
    if (row.guard) {
      VELMOR_TRY_ASSIGN(const Value guard, expression_eval(*row.guard, resolver));
      // An absent guard abandons the whole node, including values already pending, whereas a guard
      // that says no skips just its own row.
      if (guard.is_absent()) {
        reason_ = "nothing was written: the `when` on `var." + row.variable +
                  "` could not be decided: " + absence_words(guard);
        return NodeAnswer{};
      }
      bool go_on = false;
      if (const bool* b = std::get_if<bool>(&guard.variant())) {
        go_on = *b;
      } else if (const RunStatus* s = std::get_if<RunStatus>(&guard.variant())) {
        go_on = *s == RunStatus::ok;
      } else {
        return Error("the `when` on `var." + row.variable + "` worked out " +
                     value_type_name(value_type(guard)) +
                     ", and a guard has to decide a yes or a no.");
      }
      if (!go_on) continue;
    }
    VELMOR_TRY_ASSIGN(Value value, expression_eval(row.expression, resolver));
    if (value.is_absent()) {
      reason_ = "nothing was written: the sum for `var." + row.variable +
                "` has no answer: " + absence_words(value);
      return NodeAnswer{};
    }
    pending.emplace_back(&row.variable, std::move(value));
  }
  // Without a store the sums have still been evaluated, so their errors are reported, but there is
  // nowhere to write.
  if (!state_) return NodeAnswer{};
  // Every value is tried against its variable's type first, so that a value that does not fit
  // leaves every variable as it was rather than half of them written.
  StateStore trial;
  // The scratch store takes the types alone, as it serves to test the fit and is then dropped.
  trial.types = state_->types;
  for (const auto& [name, value] : pending) {
    VELMOR_CHECK(with_context(state_set_variable(trial, *name, value),
                              [&name = name] { return "writing `var." + *name + "`"; }));
  }
  for (const auto& [name, value] : pending) {
    VELMOR_CHECK(with_context(state_set_variable(*state_, *name, value),
                              [&name = name] { return "writing `var." + *name + "`"; }));
  }
  return NodeAnswer{};
}

std::unique_ptr<Node> new_store_node() {
  return std::make_unique<StoreNode>();
}

}  // namespace velmor::nodes
