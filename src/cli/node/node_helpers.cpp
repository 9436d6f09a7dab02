#include "cli/node/node_helpers.hpp"

#include "base/text.hpp"
#include "base/unicode.hpp"

namespace velmor::cli {

std::vector<std::string> cargo_error_lines(std::string_view text, std::size_t count) {
  std::vector<std::string> lines;
  if (count == 0) return lines;
  std::vector<std::string_view> pieces = split_text(text, '\n');
  // A text that ends with a line feed has no line after it.
  if (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  for (std::string_view line : pieces) {
    if (line.ends_with('\r') && line.data() + line.size() < text.data() + text.size())
      line.remove_suffix(1);
    if (!trim_start(line).starts_with("error")) continue;
    lines.emplace_back(line);
    if (lines.size() == count) break;
  }
  return lines;
}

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
