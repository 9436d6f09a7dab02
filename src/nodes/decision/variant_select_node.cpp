/*
 * Turns a selector, either a position or a product id, into a request for the pipeline's product
 * and records it in the shared state. `bind` comes before `configure`, which checks the listed ids
 * against the declared products when it has them. `run` reduces both selector forms to one
 * position in `ids_`; if that fails it gathers a reason, writes nothing and still reports the
 * current product. The `active` output is read before the request is recorded, so it names the
 * product this run began with.
 */
#include "nodes/decision/variant_select_node.hpp"

#include <algorithm>

#include "nodes/node_params.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

struct VariantSelectParams {
  std::vector<std::string> ids;
};

// Unknown keys are refused rather than passed over, so a misspelt setting is reported.
const auto& variant_select_params_reader() {
  static const auto reader =
      toml::RecordReader<VariantSelectParams>("Params")
          .optional("ids", &VariantSelectParams::ids, toml::sequence_of(toml::read_string))
          .refuse_unknown_fields();
  return reader;
}

// Quotes go around each item, not around the list: A and B become 'A', 'B' when quoted. An empty
// list gives an empty text.
std::string joined(const std::vector<std::string>& items, bool quoted) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ", ";
    text += quoted ? "'" + item + "'" : item;
  }
  return text;
}

}  // namespace

Status VariantSelectNode::bind(const NodeContext& context) {
  state_ = context.state;
  declared_ = context.variants;
  active_ = context.active_variant;
  return ok();
}

Result<NodePorts> VariantSelectNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(VariantSelectParams p,
                    read_node_params("variant_select", params_without_inputs(params, {"select"}),
                                     variant_select_params_reader()));
  if (p.ids.empty()) {
    return Error(
        "variant_select needs `ids`, the product ids this node may select, in the order a "
        "numeric selector indexes them. A PLC usually writes an integer, and an integer that "
        "indexes a list nobody wrote down means something different the moment somebody "
        "re-orders the file.");
  }
  // Each id is sought among those before it. In A, B, A the third is found at position 0, so
  // selectors 1 and 3 would have meant the same product.
  for (std::size_t i = 0; i < p.ids.size(); ++i) {
    if (std::find(p.ids.begin(), p.ids.begin() + static_cast<std::ptrdiff_t>(i), p.ids[i]) !=
        p.ids.begin() + static_cast<std::ptrdiff_t>(i)) {
      return Error("`ids` lists '" + p.ids[i] +
                   "' twice, so two selector values would mean the same product and one of them "
                   "would never be reachable.");
    }
  }
  // An unset list skips this check, whereas a list that is set but empty refuses whatever ids are
  // given. The undeclared ids are collected first so that one message names them all.
  if (declared_) {
    std::vector<std::string> undeclared;
    for (const std::string& id : p.ids) {
      if (std::find(declared_->begin(), declared_->end(), id) == declared_->end()) {
        undeclared.push_back(id);
      }
    }
    if (!undeclared.empty()) {
      return Error("`ids` names " + joined(undeclared, true) + ", and " +
                   (declared_->empty() ? std::string("this pipeline declares no products at all")
                                       : "it declares: " + joined(*declared_, false)) +
                   ". Every id here has to be a `[[variant]]` of this pipeline, or selecting it "
                   "would stop the next load.");
    }
  }
  const ValueType text = ValueType::of(ValueTypeKind::String);
  PortDecl select = input_port("select",
                               ValueType::union_of({ValueType::of(ValueTypeKind::Int),
                                                    ValueType::of(ValueTypeKind::String)}),
                               false);
  // The index is declared as a count, not a bare number, to match the `count_value` that `run`
  // answers with.
  Dimension count;
  count.count = 1;
  VELMOR_TRY_ASSIGN(NodePorts ports,
                    node_check_ports({std::move(select)},
                                     {output_port("active", text), output_port("requested", text),
                                      output_port("changed", ValueType::of(ValueTypeKind::Bool)),
                                      output_port("index", ValueType::f32(count))}));
  // Stored after the ids and the ports have been accepted, so a refusal leaves the previous list
  // alone.
  ids_ = std::move(p.ids);
  return ports;
}

Result<NodeAnswer> VariantSelectNode::run(const NodeInputs& inputs) {
  std::optional<std::string> current;
  // Both levels are tested before reading: `active_` may be unset, or set and hold no product, and
  // either way there is no current one.
  if (active_ && *active_) current = **active_;
  const std::string current_words = current ? *current : std::string("its current product");
  const Value select = input_value(inputs, "select");
  std::optional<std::size_t> request;  // position in ids_
  std::string reason;
  if (const Absence* a = std::get_if<Absence>(&select.variant())) {
    reason = "the selector said nothing (" + absence_text(*a) + ")";
  } else if (const std::int64_t* n = std::get_if<std::int64_t>(&select.variant())) {
    // Selectors count from 1 and positions from 0. With three ids, 2 gives position 1, while 0 and
    // 4 name no product. The test against 1 comes first because a negative number cast to unsigned
    // would become huge.
    if (*n >= 1 && static_cast<std::uint64_t>(*n) <= ids_.size()) {
      request = static_cast<std::size_t>(*n - 1);
    } else {
      reason = "selector " + std::to_string(*n) + " is outside 1.." + std::to_string(ids_.size()) +
               ", so it names no product";
    }
  } else if (const std::string* s = std::get_if<std::string>(&select.variant())) {
    // The text has to equal an id exactly, including its case.
    const auto found = std::find(ids_.begin(), ids_.end(), *s);
    if (found != ids_.end()) {
      request = static_cast<std::size_t>(found - ids_.begin());
    } else {
      reason = "'" + *s + "' is not one of " + joined(ids_, false);
    }
  } else {
    reason = "the selector was " + value_type_name(value_type(select)) +
             ", and a product is chosen by index or by id";
  }
  Value active = current ? Value(*current) : absent_none("this pipeline declares no products");
  // A selector that cannot be used is not an error: `requested` and `index` become absent with the
  // reason, `changed` is false, and the stored product is untouched.
  if (!request) {
    const Value none = absent_none(reason + "; the line keeps running " + current_words);
    return NodeAnswer{
        {"active", std::move(active)}, {"requested", none}, {"changed", false}, {"index", none}};
  }
  const std::string& requested = ids_[*request];
  // With no current product any valid request counts as a change. This compares names alone, so a
  // run that records nothing can still answer true.
  const bool changed = !current || *current != requested;
  // A run that keeps nothing (an authoring run or a preview) must not leave the line on another
  // product either.
  if (state_ && state_->accumulate) state_set_variant(*state_, requested);
  // The index goes back to counting from 1, so position 1 is reported as 2, the same number a
  // numeric selector would have used.
  return NodeAnswer{{"active", std::move(active)},
                    {"requested", Value(requested)},
                    {"changed", changed},
                    {"index", count_value(*request + 1)}};
}

std::unique_ptr<Node> new_variant_select_node() {
  return std::make_unique<VariantSelectNode>();
}

}  // namespace velmor::nodes
