/*
 * Decides for each frame whether the run can be believed (`ok`) and whether the part passed
 * (`verdict`), and names what stood in the way. configure parses the tests and sorts them: those
 * reading nothing but node statuses are run checks, the others part checks. run makes two versions
 * of the inputs, prunes what unreached nodes fed, evaluates each remaining check against the
 * version for its kind, and goes through the clauses of a check that did not hold to find nodes to
 * blame. Run checks affect only `ok`; part checks set the verdict and can withhold `ok` when
 * undecided.
 */
#include "nodes/decision/status_node.hpp"

#include <algorithm>
#include <utility>

#include "base/unicode.hpp"
#include "expr/eval.hpp"
#include "expr/expr_rewrite.hpp"
#include "nodes/decision/decision_params.hpp"
#include "nodes/decision/judging.hpp"
#include "nodes/node_expr.hpp"
#include "nodes/node_params.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

using Pair = std::pair<std::string, std::optional<std::string>>;  // node id, why

// Gives the dotted text that readings are looked up by, so `gap` with fields `stats` and `max`
// becomes `gap.stats.max`. The `contains` tests below depend on both spellings agreeing exactly.
std::string reference_name(const ExprReference& reference) {
  std::string text = reference.head;
  for (const std::string& field : reference.fields) text += "." + field;
  return text;
}

std::vector<std::string> reference_names(const Expression& expression) {
  std::vector<std::string> names;
  for (const ExprReference& r : expression_references(expression)) {
    names.push_back(reference_name(r));
  }
  return names;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

Error type_error(const StatusCheck& check, const Value& result) {
  return Error("a status condition must produce a boolean; " +
               (check.name ? "`" + *check.name + "`" : std::string("this one")) + " produced " +
               value_type_name(value_type(result)) +
               ". Node status ports coerce (`cam.status and locate.status`); measurements do not, "
               "so compare one: `holes.count >= 3`, `gap.verdict == 'pass'`.");
}

// For each node id read through `texts`, once, the why text of its first reading that has one.
std::vector<Pair> unjudged_nodes(const NodeInputs& readings,
                                 const std::vector<std::string>& texts) {
  std::vector<Pair> pairs;
  std::vector<std::string> seen;
  for (const NamedValue& reading : readings.values) {
    if (!contains(texts, reading.name)) continue;
    const std::string id = judging::node_id_of(reading.name);
    if (contains(seen, id)) continue;
    if (std::optional<std::string> why = judging::why_unjudged(reading.value)) {
      // An id is marked as seen only once it has a reason, so a judged first reading does not hide
      // an unjudged later one of the same node.
      seen.push_back(id);
      pairs.emplace_back(id, std::move(why));
    }
  }
  return pairs;
}

// The nodes to blame for a clause that did not hold: every node it reads unless all its readings
// through the clause passed or ran ok.
std::vector<Pair> unheld_nodes(const NodeInputs& readings, const Expression& clause) {
  std::vector<Pair> pairs;
  std::vector<std::string> seen;
  const std::vector<std::string> texts = reference_names(clause);
  for (const ExprReference& reference : expression_references(clause)) {
    const std::string& id = reference.head;
    if (contains(seen, id)) continue;
    seen.push_back(id);
    std::vector<const Value*> values;
    for (const NamedValue& reading : readings.values) {
      if (judging::node_id_of(reading.name) == id && contains(texts, reading.name)) {
        values.push_back(&reading.value);
      }
    }
    // Numbers and plain booleans never count as good here, so for `holes.count >= 3` with a count
    // of 2 the node `holes` is blamed, without a reason text. A node with no matching reading is
    // blamed as well.
    const bool all_good = !values.empty() && std::all_of(values.begin(), values.end(), [](auto v) {
      const Verdict* verdict = std::get_if<Verdict>(&v->variant());
      const RunStatus* status = std::get_if<RunStatus>(&v->variant());
      return (verdict && *verdict == Verdict::pass) || (status && *status == RunStatus::ok);
    });
    if (all_good) continue;
    std::optional<std::string> why;
    for (const Value* v : values) {
      why = judging::why_unjudged(*v);
      if (why) break;
    }
    pairs.emplace_back(id, std::move(why));
  }
  return pairs;
}

// Unknown is kept apart from not_held because a part that could not be judged must not be reported
// as a bad part.
enum class Outcome { held, unknown, not_held };

// A per-part list is folded into one answer here, so a list of true and false reaches the callers
// as false. An evaluation error is handed on as it is.
Result<Value> evaluate(const Expression& expression, const NodeInputs& readings) {
  const NodeInputResolver resolver(readings);
  Result<Value> value = expression_eval(expression, resolver);
  if (!value.ok()) return std::move(value).error();
  return judging::verdict_of_parts(std::move(value).value());
}

Result<bool> run_holds(const StatusCheck& check, const Expression& test,
                       const NodeInputs& readings) {
  VELMOR_TRY_ASSIGN(const Value result, evaluate(test, readings));
  if (const bool* b = std::get_if<bool>(&result.variant())) return *b;
  // For a run check an absence means the run cannot be believed, so it counts as false; only part
  // checks have a third outcome.
  if (result.is_absent()) return false;
  if (const RunStatus* s = std::get_if<RunStatus>(&result.variant())) return *s == RunStatus::ok;
  return type_error(check, result);
}

bool reads_absent_reference(const Expression& test, const NodeInputs& part_readings) {
  const std::vector<std::string> texts = reference_names(test);
  return std::any_of(
      part_readings.values.begin(), part_readings.values.end(),
      [&](const NamedValue& r) { return r.value.is_absent() && contains(texts, r.name); });
}

Result<Outcome> part_outcome(const StatusCheck& check, const Expression& test,
                             const NodeInputs& part_readings) {
  VELMOR_TRY_ASSIGN(const Value result, evaluate(test, part_readings));
  if (result.is_absent()) return Outcome::unknown;
  if (const bool* b = std::get_if<bool>(&result.variant())) {
    // False is taken at its word even when something read was absent, but true is not: if `a.ok or
    // b.ok` comes out true while `b.ok` is absent, the outcome is unknown.
    if (!*b) return Outcome::not_held;
    return reads_absent_reference(test, part_readings) ? Outcome::unknown : Outcome::held;
  }
  if (const RunStatus* s = std::get_if<RunStatus>(&result.variant())) {
    if (reads_absent_reference(test, part_readings)) return Outcome::unknown;
    return *s == RunStatus::ok ? Outcome::held : Outcome::not_held;
  }
  return type_error(check, result);
}

// Run statuses that did not come out ok and verdicts `none` as absences saying so.
NodeInputs status_part_readings(const NodeInputs& prepared) {
  // Works on a copy, since run still needs the original statuses and verdicts for its reasons.
  // Turning a status that is not ok into an absence lets a part check that read it come out
  // unknown instead of blaming the part.
  NodeInputs part = prepared;
  for (NamedValue& reading : part.values) {
    if (const RunStatus* s = std::get_if<RunStatus>(&reading.value.variant())) {
      if (*s != RunStatus::ok) {
        reading.value =
            absent_none("'" + reading.name + "' was " + std::string(run_status_word(*s)));
      }
    } else if (const Verdict* v = std::get_if<Verdict>(&reading.value.variant())) {
      if (*v == Verdict::none) {
        reading.value = absent_none("'" + reading.name + "' reached no verdict");
      }
    }
  }
  return part;
}

}  // namespace

Result<NodePorts> StatusNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(StatusParams p, read_node_params("status", params, status_params_reader()));
  if (!p.conditions.empty() && p.expression) {
    return Error(
        "this status node has both a `conditions` table and a bare `expression`. Use one: the "
        "table when the conditions deserve names, `expression` when one line says it. Fold the "
        "expression in as another row to keep both.");
  }
  if (p.conditions.empty() && !p.expression) {
    return Error(
        "a status node needs something to report on: either a `conditions` table of named "
        "checks, or one `expression`. Without either it says the run can be believed no matter "
        "what happened, which is the one thing this node must never do.");
  }
  for (std::size_t i = 0; i < p.conditions.size(); ++i) {
    const std::string& name = p.conditions[i].name;
    if (trim(name).empty()) {
      return Error("condition " + std::to_string(i + 1) +
                   " has no name. The name is what reaches the controller in `failed` when the "
                   "condition is the one that went false, and \"\" tells a night shift nothing.");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (p.conditions[j].name == name) {
        return Error("two conditions are both called `" + name + "` (rows " +
                     std::to_string(j + 1) + " and " + std::to_string(i + 1) +
                     "). `failed` carries names, so duplicates make the diagnosis ambiguous "
                     "exactly when somebody is relying on it.");
      }
    }
  }
  // Both spellings become one list of name and text, and a missing name marks the bare expression.
  // run later uses that to choose whether `failed` carries check names or node ids.
  std::vector<std::pair<std::optional<std::string>, std::string>> tests;
  if (p.expression) {
    tests.emplace_back(std::nullopt, *p.expression);
  } else {
    for (ConditionSpec& row : p.conditions) tests.emplace_back(row.name, row.expression);
  }
  std::vector<StatusCheck> checks;
  std::vector<PortDecl> inputs;
  for (auto& [name, text] : tests) {
    const std::string label = name ? "the `" + *name + "` condition" : "the status expression";
    VELMOR_TRY_ASSIGN(NodeExpression parsed,
                      parse_node_expression(text, label, {}, name ? "conditions" : "expression"));
    StatusCheck check;
    check.name = name;
    const std::vector<ExprReference> references = expression_references(parsed.expression);
    // `cam.status and locate.status` is a run check. Adding `holes.count >= 3` to it makes the
    // whole a part check, because one reference that is not a lone `status` is enough; a `status`
    // under `var` is not a node status either.
    check.about_part = !std::all_of(references.begin(), references.end(), [](const auto& r) {
      return r.head != "var" && r.fields.size() == 1 && r.fields.front() == "status";
    });
    if (parsed.ports.empty()) {
      return Error("`" + text +
                   "` names no node, so it reports the same trust on every frame. A trust signal "
                   "that cannot go false is worse than none: it tells the controller to believe a "
                   "run where nothing happened.");
    }
    for (PortDecl& port : parsed.ports) {
      const bool known = std::any_of(inputs.begin(), inputs.end(),
                                     [&](const PortDecl& d) { return d.name == port.name; });
      // Not required, because run has its own answers for skipped and absent readings and has to
      // be reached to give them.
      port.required = false;
      if (!known) inputs.push_back(std::move(port));
    }
    check.expression = std::move(parsed.expression);
    checks.push_back(std::move(check));
  }
  const ValueType names = ValueType::array(ValueType::of(ValueTypeKind::String));
  VELMOR_TRY_ASSIGN(
      NodePorts ports,
      node_check_ports(
          std::move(inputs),
          {output_port("verdict", ValueType::of(ValueTypeKind::Status)),
           output_port("ok", ValueType::of(ValueTypeKind::Bool)), output_port("failed", names),
           output_port("reason", ValueType::of(ValueTypeKind::String))}));
  checks_ = std::move(checks);
  return ports;
}

Result<NodeAnswer> StatusNode::run(const NodeInputs& inputs) {
  const NodeInputs prepared = judging::prepare_readings(inputs);
  const NodeInputs part_readings = status_part_readings(prepared);
  std::vector<std::string> not_reached;
  // Reads `prepared`, as part_readings has already replaced skipped statuses with absences. One
  // such reading puts the whole node on the list, so other references to that node are pruned too.
  for (const NamedValue& reading : prepared.values) {
    const RunStatus* s = std::get_if<RunStatus>(&reading.value.variant());
    const Absence* a = std::get_if<Absence>(&reading.value.variant());
    if ((s && *s == RunStatus::skipped) || (a && a->reason == AbsentReason::did_not_run)) {
      not_reached.push_back(judging::node_id_of(reading.name));
    }
  }
  // `ok` needs a judged check, no failed run check, and no undecided part check unless another
  // part check failed. A clear failure is a believable result: with one part check not held and
  // one unknown, the verdict is fail and `ok` is still true if the run checks held.
  bool trusted = true;
  bool judged_any = false;
  bool part_held = false;
  bool part_unknown = false;
  bool part_failed = false;
  std::vector<std::string> failed;
  std::vector<std::string> reasons;

  for (const StatusCheck& check : checks_) {
    const std::optional<Expression> pruned = expression_prune(
        check.expression,
        [&](std::string_view head) { return contains(not_reached, std::string(head)); });
    // When nothing is left after pruning, the check is passed over and touches no flag; if that
    // happens to every check, judged_any stays false.
    if (!pruned) continue;
    judged_any = true;
    const std::vector<std::string> texts = reference_names(*pruned);
    std::vector<Pair> unjudged;
    std::vector<Pair> blamed;
    bool report = false;
    if (!check.about_part) {
      VELMOR_TRY_ASSIGN(const bool holds, run_holds(check, *pruned, prepared));
      unjudged = unjudged_nodes(prepared, texts);
      if (!holds) {
        // The whole test failed, so each clause is tried alone and nodes in clauses that hold are
        // not blamed. If the clauses are `cam.status` and `locate.status` and only the second
        // fails, `cam` is left out.
        for (const Expression& clause : condition_clauses(*pruned)) {
          VELMOR_TRY_ASSIGN(const bool clause_holds, run_holds(check, clause, prepared));
          if (clause_holds) continue;
          for (Pair& pair : unheld_nodes(prepared, clause)) blamed.push_back(std::move(pair));
        }
        trusted = false;
        report = true;
      }
    } else {
      VELMOR_TRY_ASSIGN(const Outcome outcome, part_outcome(check, *pruned, part_readings));
      if (outcome != Outcome::held) {
        for (const Expression& clause : condition_clauses(*pruned)) {
          VELMOR_TRY_ASSIGN(const Outcome clause_outcome,
                            part_outcome(check, clause, part_readings));
          if (clause_outcome == Outcome::held) continue;
          const std::vector<std::string> clause_texts = reference_names(clause);
          // Blame is looked up in `prepared`, where statuses and verdicts are still themselves, so
          // a reason can say `reached no verdict` or `absent`.
          for (Pair& pair : unheld_nodes(prepared, clause)) {
            // An undecided clause blames only nodes with an absent reading. If it compares
            // `gap.width` with `ref.width` and only `ref.width` is absent, `gap` is passed over,
            // though unheld_nodes lists it for being a plain number.
            if (clause_outcome == Outcome::unknown) {
              const bool read_absent =
                  std::any_of(part_readings.values.begin(), part_readings.values.end(),
                              [&](const NamedValue& r) {
                                return r.value.is_absent() && contains(clause_texts, r.name) &&
                                       judging::node_id_of(r.name) == pair.first;
                              });
              if (!read_absent) continue;
            }
            blamed.push_back(std::move(pair));
          }
        }
      }
      // A part that clearly failed gets no bracketed reasons, since missing readings did not
      // decide it.
      if (outcome == Outcome::unknown) unjudged = unjudged_nodes(prepared, texts);
      if (outcome == Outcome::held) part_held = true;
      if (outcome == Outcome::unknown) part_unknown = true;
      if (outcome == Outcome::not_held) part_failed = true;
      report = outcome != Outcome::held;
    }
    if (!report) continue;
    if (check.name) {
      // The reason of a named check takes the form `size (gap reached no verdict, ref absent)`, or
      // the name alone when no node went unjudged.
      failed.push_back(*check.name);
      std::string part = *check.name;
      if (!unjudged.empty()) {
        std::vector<std::pair<std::string, std::string>> words;
        for (const Pair& pair : unjudged) words.emplace_back(pair.first, pair.second.value_or(""));
        const std::vector<std::string> said = judging::pair_texts(words);
        part += " (";
        for (std::size_t i = 0; i < said.size(); ++i) {
          if (i > 0) part += ", ";
          part += said[i];
        }
        part += ")";
      }
      reasons.push_back(std::move(part));
    } else {
      for (const Pair& pair : blamed) {
        // Two clauses can blame the same node; the first keeps its place and its reason, and
        // `failed` holds the id once.
        if (contains(failed, pair.first)) continue;
        failed.push_back(pair.first);
        reasons.push_back(pair.second ? pair.first + " " + *pair.second : pair.first);
      }
    }
  }

  // A failure outranks an unknown, and an unknown outranks a check that held, so one failed part
  // check is enough for fail. With run checks alone no part flag is set and the verdict stays
  // none.
  Verdict verdict = Verdict::none;
  if (part_failed) {
    verdict = Verdict::fail;
  } else if (part_unknown) {
    verdict = Verdict::none;
  } else if (part_held) {
    verdict = Verdict::pass;
  }
  // A frame on which every check lay on a branch not taken checked nothing, so it is not a run
  // to believe.
  const bool ok = judged_any && trusted && (!part_unknown || part_failed);
  if (!judged_any) {
    reasons.push_back("every check lies on a branch the flow did not take, so nothing was checked");
  }
  Array failed_list;
  for (const std::string& name : failed) failed_list.items.emplace_back(name);
  std::string reason;
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    if (i > 0) reason += "; ";
    reason += reasons[i];
  }
  return NodeAnswer{{"verdict", verdict},
                    {"ok", ok},
                    {"failed", Value(std::move(failed_list))},
                    {"reason", Value(std::move(reason))}};
}

std::unique_ptr<Node> new_status_node() {
  return std::make_unique<StatusNode>();
}

}  // namespace velmor::nodes
