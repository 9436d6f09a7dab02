/*
 * Turns the text a user gives for a camera feature into a call on the evaluator. A path such as
 * `Gain` or `TriggerMode[TriggerSelector=FrameStart]` is split into a name and selector settings,
 * and a FeatureEval made for that one call does the read, write, command or access query. Refusals
 * that need only the tree come before the evaluator is built. The last four functions take a bare
 * name instead and parse no path. No state is kept here between calls; the tree and the port
 * belong to the caller.
 */
#include "genapi/feature.hpp"

#include "genapi/eval_detail.hpp"

namespace velmor::genapi {

using detail::quoted;

namespace {

constexpr const char* kPathExample =
    "A feature set per selector is written `TriggerMode[TriggerSelector=FrameStart]`";

// The words for what a node holds, in the message of a node sent as a command.
const char* value_words(const FeatureNode& node) {
  // A tag with no value class counts as Category, so it gets the default wording instead of an
  // empty optional being read.
  switch (value_class(node.tag).value_or(ValueClass::Category)) {
    case ValueClass::Integer:
    case ValueClass::Floating:
      return "a number";
    case ValueClass::Switch:
      return "a switch";
    case ValueClass::Enumeration:
      return "a list of named choices";
    case ValueClass::Text:
      return "text";
    default:
      return "not a feature";
  }
}

}  // namespace

Result<FeaturePath> parse_feature_path(std::string_view text) {
  const std::string_view whole = trimmed(text);
  const std::size_t open = whole.find('[');
  // Without brackets the whole trimmed text is the name and the selector list stays empty.
  if (open == std::string_view::npos) return FeaturePath{std::string(whole), {}};
  if (open + 1 == whole.size() || whole.back() != ']')
    return Error(quoted(whole) + " opens a `[` it does not close at the end. " + kPathExample);
  FeaturePath path{std::string(trimmed(whole.substr(0, open))), {}};
  // The check above puts a `]` after the `[`, so this length cannot drop below zero. For `A[B=C]`
  // it is 6 - 1 - 2 = 3, the text `B=C`.
  std::string_view inner = whole.substr(open + 1, whole.size() - open - 2);
  for (;;) {
    const std::size_t comma = inner.find(',');
    // With no comma left, `comma` is npos and the piece is all that remains.
    const std::string_view piece = inner.substr(0, comma);
    const std::size_t equals = piece.find('=');
    // Empty brackets and a trailing comma both give an empty piece, which has no `=` and is
    // refused here.
    if (equals == std::string_view::npos)
      return Error(quoted(piece) + " in " + quoted(whole) + " is not <Selector>=<value>. " +
                   kPathExample);
    path.selectors.emplace_back(std::string(trimmed(piece.substr(0, equals))),
                                std::string(trimmed(piece.substr(equals + 1))));
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return path;
}

// Splits `TriggerMode[TriggerSelector=FrameStart]=On` at the `=` after the `]`, and `Gain=4` at
// its first `=`. Both halves come back untrimmed, and either may be empty.
std::optional<std::pair<std::string, std::string>> parse_feature_assignment(std::string_view text) {
  const std::size_t open = text.find('[');
  const std::size_t close = text.find(']');
  std::size_t equals = std::string_view::npos;
  // Brackets count only when they open before the first `=`, so `Name=a[b=c]` is split right after
  // `Name` and the value keeps its brackets.
  if (open != std::string_view::npos && close != std::string_view::npos && open < close &&
      text.substr(0, open).find('=') == std::string_view::npos) {
    equals = text.find('=', close);
  } else {
    equals = text.find('=');
  }
  // A bare path such as `A[B=C]` also ends here: its only `=` is inside the brackets, so it
  // assigns nothing.
  if (equals == std::string_view::npos) return std::nullopt;
  return std::make_pair(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
}

Result<FeatureReadout> read_feature(const NodeMap& tree, RegisterPort& port,
                                    std::string_view path) {
  VELMOR_TRY_ASSIGN(const FeaturePath parsed, parse_feature_path(path));
  FeatureEval eval(tree, port, false);
  return eval.read_selected(parsed.name, parsed.selectors);
}

Status write_feature(const NodeMap& tree, RegisterPort& port, std::string_view path,
                     const FeatureValue& value) {
  VELMOR_TRY_ASSIGN(const FeaturePath parsed, parse_feature_path(path));
  const FeatureNode* node = tree.find(parsed.name);
  if (node == nullptr) return Error("this camera has no " + quoted(parsed.name));
  // Decided from the tree alone, so the refusal comes before any register is touched.
  if (tree.is_held_selector(parsed.name)) {
    const std::string selected(node->property("pSelected").value_or(std::string_view()));
    return Error(quoted(parsed.name) +
                 " is a selector this program holds, not a setting in the camera: it chooses "
                 "which " +
                 quoted(selected) +
                 " (and the others it selects) a name means, and is forgotten when this command "
                 "ends. Name it with the feature instead: `" +
                 selected + "[" + parsed.name + "=<entry>]`");
  }
  FeatureEval eval(tree, port, false);
  return eval.write_selected(parsed.name, parsed.selectors, value);
}

Status execute_feature(const NodeMap& tree, RegisterPort& port, std::string_view path) {
  VELMOR_TRY_ASSIGN(const FeaturePath parsed, parse_feature_path(path));
  VELMOR_TRY_ASSIGN(const FeatureNode* node, tree.node(parsed.name));
  // Only the tag is compared, so the selectors in the path have not been looked at when this
  // refusal is made.
  if (node->tag != "Command")
    return Error(quoted(parsed.name) + " is " + value_words(*node) +
                 ", not a command, so it is set rather than sent: write " + parsed.name +
                 "=<value>");
  FeatureEval eval(tree, port, false);
  return eval.execute_selected(parsed.name, parsed.selectors);
}

Result<Access> feature_access(const NodeMap& tree, RegisterPort& port, std::string_view path) {
  VELMOR_TRY_ASSIGN(const FeaturePath parsed, parse_feature_path(path));
  FeatureEval eval(tree, port, false);
  return eval.access_selected(parsed.name, parsed.selectors);
}

Result<std::int64_t> read_int_feature(const NodeMap& tree, RegisterPort& port,
                                      std::string_view name) {
  FeatureEval eval(tree, port, false);
  return eval.read_int(name, 0);
}

Status write_float_feature(const NodeMap& tree, RegisterPort& port, std::string_view name,
                           double number) {
  FeatureEval eval(tree, port, false);
  return eval.write_float(name, number, 0);
}

Result<Limits> read_feature_limits(const NodeMap& tree, RegisterPort& port, std::string_view name) {
  FeatureEval eval(tree, port, false);
  return eval.limits(name, 0);
}

Result<std::vector<EnumChoice>> read_enum_entries(const NodeMap& tree, RegisterPort& port,
                                                  std::string_view name) {
  FeatureEval eval(tree, port, false);
  return eval.enum_entries(name);
}

}  // namespace velmor::genapi
