// `velmor gym sources <pipeline> <gym> [--json]`: the folders the inspection's dataset_writer
// nodes keep pictures in, with how many pictures each holds and how many of them the project has
// not taken in yet (no capture hands the network the same: the same bytes, whatever their name,
// cut with the same region).
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/shell/text_helpers.hpp"
#include "gym/capture_inputs.hpp"
#include "gym/gym_paths.hpp"
#include "gym/gym_project.hpp"
#include "os/file_system.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"
#include "value/picture_files.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

// What a kept picture, with the sidecar the line wrote beside it, would hand the network; none for
// anything but a regular file (a pipe or device is never opened) or a file that cannot be read.
std::optional<gym::CaptureInput> plain_picture_input(const gym::GymProject& project,
                                                     const fs::path& path) {
  std::error_code code;
  if (!os::is_regular_file(path, code)) return std::nullopt;
  Result<gym::CaptureInput> input = gym::capture_input(project, path, gym::sidecar_beside(path));
  return input.ok() ? std::optional<gym::CaptureInput>(std::move(input).value()) : std::nullopt;
}

struct Source {
  std::optional<std::string> node;
  std::string dataset;
  fs::path folder;
};

std::vector<Source> dataset_sources(const toml::Value& top, const fs::path& base) {
  std::vector<Source> out;
  const toml::Value* nodes = top.as_table().find("node");
  if (nodes == nullptr || !nodes->is_array()) return out;
  for (const toml::Value& node : nodes->as_array()) {
    if (!node.is_table()) continue;
    const toml::Table& table = node.as_table();
    if (table.find_text("type") != "dataset_writer") continue;
    const toml::Value* params = table.find("params");
    if (params == nullptr || !params->is_table()) continue;
    std::optional<std::string> dataset = params->as_table().find_text("dataset");
    if (!dataset) continue;
    out.push_back({table.find_text("id"), *dataset, base / utf8_path(*dataset)});
  }
  return out;
}

}  // namespace

Result<int> gym_sources(const std::string& pipeline_word, const std::string& project_word,
                        bool json) {
  VELMOR_TRY_ASSIGN(const gym::GymProject project, gym::GymProject::load(project_word));
  Result<std::string> text = read_text_file(utf8_path(pipeline_word));
  if (!text.ok()) return text.error();
  Result<toml::Value> top = toml::parse_value(*text);
  if (!top.ok()) {
    return Error::caused_by(fmt::format("{} is not TOML", pipeline_word),
                            toml::to_error(*text, top.error(), ErrorKind::TomlRecord));
  }
  const fs::path pipeline(utf8_path(pipeline_word));
  const fs::path base = pipeline.has_parent_path() ? pipeline.parent_path() : fs::path(".");

  gym::KnownInputs known;
  known.take_in(project);

  nlohmann::json records = nlohmann::json::array();
  std::string lines;
  for (const Source& source : dataset_sources(*top, base)) {
    Result<std::vector<fs::path>> pictures = read_dir_sorted(source.folder);
    std::size_t count = 0;
    std::size_t fresh = 0;
    if (pictures.ok()) {
      count = pictures->size();
      for (const fs::path& picture : *pictures) {
        std::optional<gym::CaptureInput> input = plain_picture_input(project, picture);
        if (!input || !known.find(*input)) ++fresh;
      }
    }
    records.push_back({{"dataset", source.dataset},
                       {"new", fresh},
                       {"node", source.node ? nlohmann::json(*source.node) : nullptr},
                       {"path", gym::absolute_slash_path(source.folder)},
                       {"pictures", count}});
    lines += fmt::format("{}\t{}\t{} picture(s), {} new\n", source.node.value_or("?"),
                         source.dataset, count, fresh);
  }
  if (json) {
    print_stdout(json_text(records) + "\n");
  } else if (records.empty()) {
    print_stdout(
        fmt::format("no dataset_writer node in {}: the line keeps no captures for the Gym yet\n",
                    pipeline_word));
  } else {
    print_stdout(lines);
  }
  return 0;
}

}  // namespace velmor::cli
