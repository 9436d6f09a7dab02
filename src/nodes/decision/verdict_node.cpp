/*
 * Turns the results of many checks into one verdict, together with the names of the checks that
 * failed and of those that gave no answer. Configuration picks one of two routes: a single
 * `checks` list whose entries are ranked by severity, or an expression whose references become the
 * input ports. The chosen mode and the parsed expression are the only state kept between runs, so
 * a node has to be configured before it runs. Both routes end in the same three outputs, and both
 * answer none rather than pass when nothing was judged.
 */
#include "nodes/decision/verdict_node.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "base/unicode.hpp"
#include "expr/eval.hpp"
#include "expr/expr_rewrite.hpp"
#include "nodes/decision/judging.hpp"
#include "nodes/node_expr.hpp"
#include "nodes/node_params.hpp"
#include "nodes/node_readers.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

// The verdict node's own record around its mode; keys it does not name (such as `checks`, which
// wires the input) are passed over.
const auto& verdict_params_reader() {
  // Built on the first call and shared by later ones. Both keys are optional, so a table without
  // them leaves the struct's defaults: all_pass and no expression.
  static const auto reader =
      toml::RecordReader<VerdictParams>("Params")
          .optional("mode", &VerdictParams::mode, read_verdict_mode)
          .optional("expression", &VerdictParams::expression, present(toml::read_string));
  return reader;
}

Value str_list(const std::vector<std::string>& names) {
  Array list;
  for (const std::string& name : names) list.items.emplace_back(name);
  return list;
}

// Both routes finish here, so a successful run answers all three ports, with an empty list where
// there is nobody to name.
NodeAnswer verdict_answer(Verdict verdict, const std::vector<std::string>& failed,
                          const std::vector<std::string>& absent) {
  return NodeAnswer{
      {"verdict", verdict}, {"failed", str_list(failed)}, {"absent", str_list(absent)}};
}

bool is_listed(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

Result<VerdictParams> read_verdict_params(const toml::Value& params) {
  return read_node_params("verdict", params, verdict_params_reader());
}

Result<NodePorts> VerdictNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(VerdictParams p, read_verdict_params(params));
  std::vector<PortDecl> inputs;
  std::optional<Expression> expression;
  if (p.mode == VerdictMode::expression) {
    const std::string text = p.expression.value_or("");
    // Trimmed first, so an expression of blanks alone is refused here with advice instead of
    // reaching the parser.
    if (trim(text).empty()) {
      return Error(
          "`mode = \"expression\"` needs an `expression`, the test over the checks that decides "
          "the verdict, such as `a.verdict == 'pass'`. Without one there is nothing to decide by, "
          "and a verdict that checked nothing is never a pass. Or choose `mode = \"all_pass\"` "
          "and list the checks.");
    }
    VELMOR_TRY_ASSIGN(NodeExpression parsed,
                      parse_node_expression(text, "the verdict expression", {}, "expression"));
    // run_expression deals with absent readings itself, by pruning them or by listing them, so
    // none of these ports may insist on a value.
    for (PortDecl& port : parsed.ports) port.required = false;
    inputs = std::move(parsed.ports);
    expression = std::move(parsed.expression);
  } else {
    if (p.expression) {
      return Error(
          std::string("an `expression` parameter is only read when `mode = \"expression\"`. "
                      "Leaving it here under `mode = \"") +
          verdict_mode_word(p.mode) +
          "\"` means it is silently ignored, which is not something a pipeline file should be "
          "able to do.");
    }
    inputs.push_back(list_input_port("checks", ValueType::of(ValueTypeKind::Status)));
  }
  const ValueType names = ValueType::array(ValueType::of(ValueTypeKind::String));
  VELMOR_TRY_ASSIGN(NodePorts ports,
                    node_check_ports(std::move(inputs),
                                     {output_port("verdict", ValueType::of(ValueTypeKind::Status)),
                                      output_port("failed", names), output_port("absent", names)}));
  // Stored only once the ports are accepted, so a refused configuration leaves the earlier mode
  // and expression in place.
  mode_ = p.mode;
  expression_ = std::move(expression);
  return ports;
}

Result<NodeAnswer> VerdictNode::run(const NodeInputs& inputs) {
  if (mode_ == VerdictMode::expression) return run_expression(inputs);
  return run_checks(inputs);
}

// Sorts the checks in one pass and then ranks what was seen, so the verdict does not depend on
// their order; only the order of the names does.
Result<NodeAnswer> VerdictNode::run_checks(const NodeInputs& inputs) const {
  const Value checks = input_value(inputs, "checks");
  const Array* list = std::get_if<Array>(&checks.variant());
  const std::span<const std::string> labels = input_item_labels(inputs, "checks");
  // Values and labels are paired by index, so the shorter of the two bounds the loop. An input
  // that is not a list counts as no checks and ends as none.
  const std::size_t n = list == nullptr ? 0 : std::min(list->items.size(), labels.size());
  std::vector<std::string> failed;
  std::vector<std::string> absent;
  bool judged = false;
  bool warned = false;
  for (std::size_t i = 0; i < n; ++i) {
    const Value& check = list->items[i];
    const std::string name = judging::check_name(labels[i]);
    if (const Absence* a = std::get_if<Absence>(&check.variant())) {
      // A check that did not run is passed over: it is not named as absent and does not count as
      // judged. If that holds for every check, judged stays false and the verdict is none.
      if (a->reason != AbsentReason::did_not_run) absent.push_back(name);
      continue;
    }
    const Verdict* v = std::get_if<Verdict>(&check.variant());
    if (v == nullptr) {
      return Error("a verdict takes checks, but '" + labels[i] + "' produces " +
                   value_type_name(value_type(check)) +
                   ". Wire a tolerance's `verdict` port, not its measurement.");
    }
    switch (*v) {
      case Verdict::pass:
        judged = true;
        break;
      case Verdict::warn:
        judged = true;
        warned = true;
        break;
      case Verdict::fail:
        judged = true;
        failed.push_back(name);
        break;
      case Verdict::none:
        absent.push_back(name);
        break;
    }
  }
  Verdict verdict = Verdict::pass;
  // The order of these tests is the ranking. Pass, warn and fail together give fail; pass with one
  // absent check gives none; pass and warn give warn under all_pass, and pass under another mode
  // that comes this way.
  if (!failed.empty()) {
    verdict = Verdict::fail;
  } else if (!absent.empty() || !judged) {
    verdict = Verdict::none;
  } else if (mode_ == VerdictMode::all_pass && warned) {
    verdict = Verdict::warn;
  }
  return verdict_answer(verdict, failed, absent);
}

// Prunes the expression of checks that did not run, evaluates what is left, and maps true, false
// or an absent result to a verdict.
Result<NodeAnswer> VerdictNode::run_expression(const NodeInputs& inputs) const {
  if (!expression_) return Error("verdict was not configured");
  const NodeInputs prepared = judging::prepare_readings(inputs);
  std::vector<std::string> not_reached;
  for (const NamedValue& reading : prepared.values) {
    const Absence* a = std::get_if<Absence>(&reading.value.variant());
    // Readings absent for another reason stay in the expression, where they can hold a true result
    // back from pass.
    if (a != nullptr && a->reason == AbsentReason::did_not_run) {
      not_reached.push_back(judging::node_id_of(reading.name));
    }
  }
  const std::optional<Expression> pruned = expression_prune(
      *expression_,
      [&](std::string_view head) { return is_listed(not_reached, std::string(head)); });
  // With nothing left to evaluate, nothing was judged, so the answer is none with both lists
  // empty.
  if (!pruned) return verdict_answer(Verdict::none, {}, {});

  // Taken from the pruned expression, so a check mentioned only in a dropped part is named neither
  // as failed nor as absent.
  std::vector<std::string> read_ids;
  for (const ExprReference& reference : expression_references(*pruned)) {
    read_ids.push_back(reference.head);
  }
  // The copy is altered for evaluation, while `prepared` keeps the readings for the search for
  // failed checks at the end.
  NodeInputs readings = prepared;
  for (NamedValue& reading : readings.values) {
    const Verdict* v = std::get_if<Verdict>(&reading.value.variant());
    if (v != nullptr && *v == Verdict::none) {
      // As an absence, a verdict of none is listed below with the other readings that gave no
      // answer.
      reading.value = absent_none("'" + reading.name + "' reached no verdict");
    }
  }
  std::vector<std::string> absent;
  for (const NamedValue& reading : readings.values) {
    const std::string id = judging::node_id_of(reading.name);
    if (reading.value.is_absent() && is_listed(read_ids, id)) absent.push_back(id);
  }
  const NodeInputResolver resolver(readings);
  VELMOR_TRY_ASSIGN(Value judged, expression_eval(*pruned, resolver));
  const Value result = judging::verdict_of_parts(std::move(judged));
  if (result.is_absent()) return verdict_answer(Verdict::none, {}, absent);
  const bool* yes = std::get_if<bool>(&result.variant());
  if (yes == nullptr) {
    return Error("a verdict expression must produce a boolean; this one produced " +
                 value_type_name(value_type(result)) +
                 ". Compare a status against a word, such as `pitch_ok.verdict == 'pass'`, rather "
                 "than using it directly: a status is never read as true or false on its own.");
  }
  // True alone is not a pass: one absent reading among those the expression reads turns it into
  // none.
  if (*yes) return verdict_answer(absent.empty() ? Verdict::pass : Verdict::none, {}, absent);
  // False is a fail even when readings are absent. The list of names can be empty: `a.verdict ==
  // 'fail'` is false when `a` passes, and no reading is then to blame.
  std::vector<std::string> failed;
  for (const NamedValue& reading : prepared.values) {
    const std::string id = judging::node_id_of(reading.name);
    // Readings that reduce to the same node id are named once.
    if (!is_listed(read_ids, id) || is_listed(failed, id)) continue;
    const Verdict* v = std::get_if<Verdict>(&reading.value.variant());
    const bool* b = std::get_if<bool>(&reading.value.variant());
    if ((v != nullptr && (*v == Verdict::warn || *v == Verdict::fail)) || (b != nullptr && !*b)) {
      failed.push_back(id);
    }
  }
  return verdict_answer(Verdict::fail, failed, absent);
}

std::unique_ptr<Node> new_verdict_node() {
  return std::make_unique<VerdictNode>();
}

}  // namespace velmor::nodes
