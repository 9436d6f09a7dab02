/*
 * Checks that expressions written into node settings come out as the type their parameter has to
 * decide. decision_settings gathers the expressions of one node with a label and the wanted type;
 * yields_check asks the supplied typer for the actual type of each and reports the first mismatch
 * in the graph. What cannot be typed or looked up is passed over.
 */
#include "pipeline/decision.hpp"

#include "manifest/manifest_load.hpp"
#include "manifest/param_path.hpp"

namespace velmor {

// Reads what the node sets, so a parameter left at its default contributes nothing. An expression
// can be the parameter's own string or a column in an array of tables, and rows lacking a string
// in that column are skipped.
std::vector<DecisionSetting> decision_settings(const Manifest& manifest,
                                               const toml::Value& params) {
  std::vector<DecisionSetting> out;
  for (const ParamDecl& p : manifest.param) {
    const toml::Value* value = parse_param_path(params, p.path);
    if (p.yields && value != nullptr && value->is_string()) {
      out.push_back(DecisionSetting{p.path, value->as_string(), *p.yields});
    }
    for (const EntryDecl& e : p.entry) {
      if (!e.yields || value == nullptr || !value->is_array()) continue;
      const auto& rows = value->as_array();
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].is_table()) continue;
        const toml::Value* text = rows[i].as_table().find(e.name);
        if (text == nullptr || !text->is_string()) continue;
        const toml::Value* name = rows[i].as_table().find("name");
        // Rows are labelled by name, or else by position counted from 1: the second row of `rules`
        // becomes `rules 2`, or `rules 'big'` if it has that name.
        const std::string row_label = name != nullptr && name->is_string()
                                          ? "'" + name->as_string() + "'"
                                          : std::to_string(i + 1);
        out.push_back(DecisionSetting{p.path + " " + row_label, text->as_string(), *e.yields});
      }
    }
  }
  return out;
}

Status yields_check(const FlowGraph& graph, const ManifestRegistry& manifests,
                    const DecisionTyper& typer) {
  for (std::size_t index = 0; index < graph.nodes.size(); ++index) {
    const NodeEntry& node = graph.nodes[index];
    const Manifest* manifest = manifest_registry_get(manifests, node.type_id);
    if (manifest == nullptr) continue;
    for (const DecisionSetting& setting : decision_settings(*manifest, node.params)) {
      auto wanted = parse_value_type(setting.yields, nullptr);
      if (!wanted.ok()) continue;
      auto typed = typer(graph, index, setting.expression);
      if (!typed.ok()) {
        return std::move(typed).error().context("node '" + node.id + "' -- `" + setting.label +
                                                "`");
      }
      // A success without a type means the typer could not tell, which is not treated as a
      // mismatch.
      if (!typed.value()) continue;
      const ValueType& got = *typed.value();
      if (type_accepts(got, *wanted)) continue;
      // The hint reuses the setting's own text, so `area` is answered with `area > 0`. A status
      // gets a comparison with a word instead.
      const std::string hint =
          got.kind == ValueTypeKind::Status
              ? "A verdict on its own is not a decision, because a status does not coerce: "
                "compare it against a word, as in `" +
                    setting.expression + " == 'pass'`."
              : "A measurement on its own is not a decision: compare it, as in `" +
                    setting.expression + " > 0`.";
      return Error("node '" + node.id + "' -- `" + setting.label + "` is `" + setting.expression +
                   "`, which comes out as " + value_type_name(got) +
                   ", and this parameter has to decide " + value_type_name(*wanted) + ". " + hint);
    }
  }
  return ok();
}

}  // namespace velmor
