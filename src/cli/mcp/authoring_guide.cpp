/*
 * Generates the Markdown authoring guide by joining the fixed guide text, a catalogue of node
 * types and an expression reference. Each catalogue line is assembled from a manifest by
 * catalogue_line, whose helpers turn inputs and parameters into lists and drop the clauses that
 * would be empty. The expression reference comes from the operator table below and the table of
 * built-in functions. The functions return strings and leave output to their callers.
 */
#include "cli/mcp/authoring_guide.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "cli/run/run_load.hpp"
#include "expr/builtin.hpp"
#include "manifest/registry.hpp"

namespace velmor::cli {

namespace {

constexpr std::string_view kCatalogueIntro =
    "Every tool this engine has, generated from its own manifests when this file was written and "
    "rewritten when they change -- as current as `velmor describe`, one line each. `describe "
    "<type>` still has the ranges, the guides and the checks; nothing else does, so do not go "
    "looking in source code or examples for what is not here.";

constexpr std::string_view kCatalogueFoot =
    "`*` marks a required input. Every node also has the engine's `status` port (ok, absent, "
    "skipped).";

// The size is spelled out and has to follow the list. A longer list does not compile, but a
// shorter one leaves empty entries at the end, which expression_reference would print as empty
// code spans.
constexpr std::array<std::string_view, 21> kOperators = {
    "and", "or", "not", "==", "!=", "<",  "<=",     ">",    ">=",    "+",   "-",
    "*",   "/",  "%",   ".",  "[]", "()", "'text'", "true", "false", "none"};

constexpr std::string_view kExpressionIntro =
    "Text is single-quoted, `none` is absence, a member is `node.port.field`. The functions, and "
    "everything an expression can call:";

// The text with every full stop at its end removed.
std::string_view without_final_stops(std::string_view text) {
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return text;
}

// Undoes the mark that catalogue_input_labels adds, so that a label can be compared with a bare
// input name.
std::string_view without_final_asterisks(std::string_view text) {
  while (!text.empty() && text.back() == '*') text.remove_suffix(1);
  return text;
}

// The input labels: each name once (its first declaration decides), with an asterisk when that
// declaration is required with no condition.
std::vector<std::string> catalogue_input_labels(const Manifest& manifest) {
  // The list being built doubles as the record of names already seen, and the order of the
  // manifest is kept.
  std::vector<std::string> labels;
  for (const InputDecl& input : manifest.input) {
    bool taken = false;
    for (const std::string& label : labels) {
      if (without_final_asterisks(label) == input.name) taken = true;
    }
    if (taken) continue;
    // An input required only under a condition gets no asterisk. With `image` always required and
    // `mask` required under a `when`, the labels are `image*` and `mask`.
    labels.push_back(input.name + (input.required && !input.when ? "*" : ""));
  }
  return labels;
}

// Called once for each value of `required`, so every parameter lands in exactly one of the two
// clauses, `needs` or `optional`.
std::vector<std::string> catalogue_param_paths(const Manifest& manifest, bool required) {
  std::vector<std::string> paths;
  for (const ParamDecl& param : manifest.param) {
    if (param.required == required) paths.push_back(param.path);
  }
  return paths;
}

// Leaves the line untouched for an empty list, so callers can pass each list without testing it
// first.
void add_catalogue_clause(std::string& line, std::string_view word,
                          const std::vector<std::string>& items) {
  if (items.empty()) return;
  line += " \u00b7 ";
  line += word;
  line += ' ';
  line += join_texts(items, ", ");
}

}  // namespace

// A type with one required input, one required parameter and one port comes out as: - `t` —
// Summary · reads image* · needs level · ports count. The full stops ending the summary are
// removed because clauses may follow it on the same line.
std::string catalogue_line(const Manifest& manifest) {
  std::string line = "- `" + manifest.type.id + "` \u2014 ";
  line += without_final_stops(manifest.type.summary);
  add_catalogue_clause(line, "reads", catalogue_input_labels(manifest));
  add_catalogue_clause(line, "needs", catalogue_param_paths(manifest, true));
  // Each group gets a clause of its own, such as `one of a | b (when c)`, since the condition
  // belongs to that group alone.
  for (const OneOf& one_of : manifest.requires_one_of) {
    line += " \u00b7 one of " + join_texts(one_of.any, " | ");
    if (one_of.when) line += " (when " + *one_of.when + ")";
  }
  add_catalogue_clause(line, "optional", catalogue_param_paths(manifest, false));
  std::vector<std::string> ports;
  for (const PortSpec& port : manifest.port) ports.push_back(port.name);
  add_catalogue_clause(line, "ports", ports);
  line += '\n';
  return line;
}

std::string expression_reference() {
  std::string out = "Operators: `";
  for (std::size_t i = 0; i < kOperators.size(); ++i) {
    // The separator closes one code span and opens the next; the opening and closing backticks
    // come from the text before and after the loop.
    if (i > 0) out += "` `";
    out += kOperators[i];
  }
  out += "`. ";
  out += kExpressionIntro;
  out += "\n\n";
  for (const BuiltinEntry& entry : builtin_catalogue()) {
    out += "- `";
    out += entry.signature;
    out += "` \u2014 ";
    // Functions that are not built stay in the list with a warning in place of their description,
    // so that a reader who knows the name is told not to use it.
    if (entry.built) {
      out += without_final_stops(entry.reference);
    } else {
      out += "not built yet; do not write it.";
    }
    out += '\n';
  }
  return out;
}

std::string authoring_guide() {
  // Only the types this program carries: an inspection's own nodes never enter the catalogue.
  const Result<NodeRegistry> registry = builtin_types_registry();
  std::string out(authoring_guide_text());
  out += "\n\n## Catalogue\n\n";
  out += kCatalogueIntro;
  out += "\n\n";
  // The return type has no room for an error, so if the registry cannot be built the guide still
  // comes out, with its catalogue empty.
  if (registry.ok()) {
    for (const auto& [id, manifest] : registry->manifests) out += catalogue_line(manifest);
  }
  out += '\n';
  out += kCatalogueFoot;
  out += "\n\n### Expressions\n\n";
  out += expression_reference();
  return out;
}

}  // namespace velmor::cli
