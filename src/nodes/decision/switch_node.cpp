/*
 * Evaluates one expression and turns its value into the name of an arrow, kept in `taken_` rather
 * than sent out on a port. `configure` fixes whether the cases are numbers or texts, and `run`
 * answers with an error when the value is of the other kind. An absent value leaves `taken_` empty
 * and puts the explanation in `undecided_`. Both fields describe the latest run, so they are read
 * after `run` and before the next one.
 */
#include "nodes/decision/switch_node.hpp"

#include <algorithm>
#include <cmath>

#include "expr/eval.hpp"
#include "nodes/decision/decision_params.hpp"
#include "nodes/node_expr.hpp"
#include "nodes/node_params.hpp"
#include "toml/inline_text.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

// A whole number that a value stands for: an Int, or a plain number or count with no fraction
// that a double holds exactly.
std::optional<std::int64_t> whole_number(const Value& value) {
  // An Int is returned as it stands, with no limit on its size; the checks below concern values
  // held as a double.
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value.variant())) return *i;
  const Scalar* s = std::get_if<Scalar>(&value.variant());
  if (s == nullptr) return std::nullopt;
  // A length, angle, time or intensity is refused even when its number is whole, so 3 with a
  // length dimension never matches case 3.
  const Dimension& d = s->dim;
  const bool plain = d.length == 0 && d.angle == 0 && d.time == 0 && d.intensity == 0 &&
                     (d.count == 0 || d.count == 1);
  // The size test is negated so that NaN, for which the comparison is false, is refused as well.
  // The bound lies just under 2 to the power 53, beyond which a double skips whole numbers, and it
  // keeps the cast below in range. 3.0 gives 3, while 2.5 leaves a fraction of 0.5 and gives
  // nothing.
  if (!plain || !(std::abs(s->value) < 9e15) || s->value - std::trunc(s->value) != 0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(s->value);
}

}  // namespace

Result<NodePorts> SwitchNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(SwitchParams p, read_node_params("switch", params, switch_params_reader()));
  if (p.cases.empty()) {
    return Error(
        "a switch needs `cases`, the values that have an arrow of their own, such as `cases = "
        "[1, 2, 5]` for the recipe numbers a controller sends. With none, every value goes to "
        "`other` and the node decides nothing.");
  }
  Cases cases;
  std::vector<std::string> arrows;
  // The first case settles the kind for the whole list, and the later ones are held to it.
  if (p.cases.front().is_string()) {
    std::vector<std::string> texts;
    for (const toml::Value& item : p.cases) {
      if (!item.is_string()) {
        return Error("`cases` starts with a text and then has " + toml_inline_text(item) +
                     "; they are all whole numbers or all texts, because a controller writes one "
                     "or the other");
      }
      if (item.as_string().empty()) {
        return Error("`cases` has an empty text, which no arrow can be named after");
      }
      texts.push_back(item.as_string());
    }
    arrows = texts;
    cases = std::move(texts);
  } else if (p.cases.front().is_integer()) {
    VELMOR_TRY_ASSIGN(std::vector<std::int64_t> numbers, int_cases(p.cases));
    for (const std::int64_t n : numbers) arrows.push_back(std::to_string(n));
    cases = std::move(numbers);
  } else {
    return Error("`cases` holds " + toml_inline_text(p.cases.front()) +
                 "; a case is a whole number, such as a recipe number, or a text, such as a "
                 "product code");
  }
  // Searches the arrows before position i; finding nothing returns position i itself. With 1, 2, 1
  // the third search stops at position 0, which is not 2, so the list is refused.
  for (std::size_t i = 0; i < arrows.size(); ++i) {
    if (std::find(arrows.begin(), arrows.begin() + static_cast<std::ptrdiff_t>(i), arrows[i]) !=
        arrows.begin() + static_cast<std::ptrdiff_t>(i)) {
      return Error("`cases` lists " + arrows[i] +
                   " twice, so two arrows would have one name and one of them could never be "
                   "taken");
    }
    // Only a text case can get here, since numeric arrows are spelled in digits.
    if (arrows[i] == "other") {
      return Error(
          "`cases` has a case called `other`, which is the arrow every value that is not a case "
          "takes. Call it something else.");
    }
  }
  cases_ = std::move(cases);
  VELMOR_TRY_ASSIGN(NodeExpression parsed,
                    parse_node_expression(p.value, "the switch value", {}, "value"));
  // An expression with no ports reads nothing that changes between frames.
  if (parsed.ports.empty()) {
    return Error("`" + p.value +
                 "` names nothing in the pipeline, so the switch takes the same arrow on every "
                 "frame. Read what decides it, such as `trigger.request.recipe` or `var.recipe`.");
  }
  VELMOR_TRY_ASSIGN(NodePorts ports, node_check_ports(std::move(parsed.ports), {}));
  expression_ = std::move(parsed.expression);
  return ports;
}

Result<NodeAnswer> SwitchNode::run(const NodeInputs& inputs) {
  // Both are cleared before anything can return, so an error or an absent value cannot leave the
  // previous frame's arrow standing.
  taken_.reset();
  undecided_.reset();
  if (!expression_) return Error("switch was not configured");
  const NodeInputResolver resolver(inputs);
  VELMOR_TRY_ASSIGN(const Value value, expression_eval(*expression_, resolver));
  if (const Absence* a = std::get_if<Absence>(&value.variant())) {
    undecided_ = "this switch could not be decided: " + absence_text(*a);
    return NodeAnswer{};
  }
  if (std::optional<std::int64_t> n = whole_number(value)) {
    const auto* numbers = std::get_if<std::vector<std::int64_t>>(&cases_);
    if (numbers == nullptr) {
      return Error("this switch's cases are texts and the value is the number " +
                   std::to_string(*n) +
                   ". Read a text for `value`, or write the cases as whole numbers.");
    }
    const bool listed = std::find(numbers->begin(), numbers->end(), *n) != numbers->end();
    // With cases 1, 2, 5, a value of 2.0 takes arrow `2` and a value of 7 takes `other`. The text
    // is made by the same `std::to_string` as in `configure`, so the names agree.
    taken_ = listed ? std::to_string(*n) : std::string("other");
    return NodeAnswer{};
  }
  if (const std::string* s = std::get_if<std::string>(&value.variant())) {
    const auto* texts = std::get_if<std::vector<std::string>>(&cases_);
    if (texts == nullptr) {
      return Error("this switch's cases are whole numbers and the value is the text '" + *s +
                   "'. Read a number for `value`, or write the cases as texts.");
    }
    const bool listed = std::find(texts->begin(), texts->end(), *s) != texts->end();
    taken_ = listed ? *s : std::string("other");
    return NodeAnswer{};
  }
  // A number with a fraction or a physical dimension also ends here, rather than going to `other`.
  return Error("a switch decides on a whole number or a text; this value is " +
               value_type_name(value_type(value)));
}

std::unique_ptr<Node> new_switch_node() {
  return std::make_unique<SwitchNode>();
}

}  // namespace velmor::nodes
