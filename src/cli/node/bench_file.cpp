#include <fmt/format.h>

#include <string>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "cli/node/node_bench.hpp"
#include "toml/document.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The first `[[node]]` of the document whose `id` is `id`, or nullptr.
const toml::Table* bench_node(const toml::Value& document, std::string_view id) {
  const toml::Value* nodes = document.as_table().find("node");
  if (nodes == nullptr || !nodes->is_array()) return nullptr;
  for (const toml::Value& node : nodes->as_array()) {
    if (!node.is_table()) continue;
    if (node.as_table().find_text("id") == id) return &node.as_table();
  }
  return nullptr;
}

// The picture a picture node names: its `frame`, under its `directory` unless that is missing,
// empty or ".".
std::optional<std::string> named_picture(const toml::Table& picture_node) {
  const toml::Value* params = picture_node.find("params");
  if (params == nullptr || !params->is_table()) return std::nullopt;
  std::optional<std::string> frame = params->as_table().find_text("frame");
  if (!frame || frame->empty()) return std::nullopt;
  const std::optional<std::string> directory = params->as_table().find_text("directory");
  if (!directory || directory->empty() || *directory == ".") return frame;
  return *directory + "/" + *frame;
}

}  // namespace

fs::path bench_file_path(const fs::path& node_folder) {
  return nodes_folder_of(node_folder) / ".bench" /
         (utf8_path(path_utf8(node_folder.filename()) + ".bench.toml"));
}

std::optional<BenchState> read_bench(const fs::path& bench_file) {
  const Result<std::string> text = read_text_file(bench_file, toml::kMaxDocumentBytes);
  if (!text.ok()) return std::nullopt;
  const Result<toml::Value> document = toml::parse_value(*text);
  if (!document.ok() || !document->is_table()) return std::nullopt;
  const toml::Table* node = bench_node(*document, kBenchNodeId);
  if (node == nullptr) return std::nullopt;

  BenchState state;
  if (const toml::Table* picture = bench_node(*document, kBenchPictureId)) {
    state.picture = named_picture(*picture);
  }
  if (const toml::Value* params = node->find("params"); params != nullptr && params->is_table()) {
    state.settings = *params;
  }
  return state;
}

toml::Value bench_default_region(const std::optional<std::pair<double, double>>& picture_size) {
  const double centre_x = picture_size ? picture_size->first / 2 : 100;
  const double centre_y = picture_size ? picture_size->second / 2 : 75;
  const double width = centre_x > 4 ? centre_x : 4;
  const double height = centre_y > 4 ? centre_y : 4;
  const std::string text = fmt::format(
      "kind = 'rect'\ncenter = {{ x = {:.1f}, y = {:.1f} }}\nsize = {{ width = {:.1f}, height = "
      "{:.1f} }}",
      centre_x, centre_y, width, height);
  Result<toml::Value> region = toml::parse_value(text);
  // The text is made here from finite numbers, so it always reads back.
  return region.ok() ? std::move(*region) : toml::Value::table({});
}

toml::Value bench_picture_params(const std::optional<std::string>& picture) {
  toml::Table params;
  params.add("source", toml::Value::string("file"));
  if (!picture) {
    params.add("directory", toml::Value::string("."));
    return toml::Value::table(std::move(params));
  }
  const std::size_t slash = picture->rfind('/');
  if (slash == std::string::npos) {
    params.add("directory", toml::Value::string("."));
    params.add("frame", toml::Value::string(*picture));
    return toml::Value::table(std::move(params));
  }
  params.add("directory", toml::Value::string(picture->substr(0, slash)));
  if (slash + 1 < picture->size()) {
    params.add("frame", toml::Value::string(picture->substr(slash + 1)));
  }
  return toml::Value::table(std::move(params));
}

}  // namespace velmor::cli
