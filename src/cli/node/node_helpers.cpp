#include "cli/node/node_helpers.hpp"

namespace velmor::cli {

std::vector<std::string> node_ids_of_type(const toml::Array& nodes, std::string_view type_id) {
  std::vector<std::string> ids;
  for (const toml::Value& node : nodes) {
    if (!node.is_table()) continue;
    const std::optional<std::string> type = node.as_table().find_text("type");
    if (!type || *type != type_id) continue;
    if (std::optional<std::string> id = node.as_table().find_text("id")) ids.push_back(*id);
  }
  return ids;
}

std::vector<std::string> required_region_params(std::span<const ParamDecl> params) {
  std::vector<std::string> names;
  for (const ParamDecl& param : params)
    if (param.type == "region" && param.required && !param.default_) names.push_back(param.path);
  return names;
}

}  // namespace velmor::cli
