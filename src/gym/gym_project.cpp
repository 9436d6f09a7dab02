#include "gym/gym_project.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "geometry/region_parse.hpp"
#include "gym/gym_paths.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {

namespace {

constexpr std::array<std::string_view, 6> kTopKeys = {"gym_version", "task",   "bands",
                                                      "shrink",      "region", "class"};

bool is_one_of(std::string_view key, const auto& keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string joined(const auto& words) {
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += ", ";
    out += w;
  }
  return out;
}

bool ascii_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

Result<std::vector<GymClass>> parse_classes(GymTask task, const toml::Value& value) {
  const Error not_tables("`class` is a list of [[class]] tables");
  if (!value.is_array()) return not_tables;
  std::vector<GymClass> classes;
  std::size_t number = 0;
  for (const toml::Value& element : value.as_array()) {
    ++number;
    if (!element.is_table()) return not_tables;
    const toml::Table& table = element.as_table();
    for (std::size_t i : table.sorted()) {
      const std::string& key = table.key(i);
      if (key != "name" && key != "target") {
        return Error(
            fmt::format("`{}` is not part of a [[class]]. A class has: name, target.", key));
      }
    }
    const std::optional<std::string> name = table.find_text("name");
    if (!name) return Error(fmt::format("[[class]] {} needs a `name`", number));
    VELMOR_CHECK(check_class_name(task, *name));
    if (std::any_of(classes.begin(), classes.end(),
                    [&](const GymClass& c) { return c.name == *name; })) {
      return Error(fmt::format("the class `{}` is named twice", *name));
    }
    GymClass entry{*name, std::nullopt};
    if (const toml::Value* target = table.find("target")) {
      if (!target->is_integer() || target->as_integer() <= 0) {
        return Error(fmt::format("`{}`'s target is a count, like `target = 100`", *name));
      }
      entry.target = target->as_integer();
    }
    classes.push_back(std::move(entry));
  }
  return classes;
}

// An integer setting that may only take the values `accepted` says it may.
template <typename Accept>
Result<std::uint32_t> small_integer(const toml::Table& top, std::string_view key,
                                    std::uint32_t absent, Accept accepted, const char* refusal) {
  const toml::Value* value = top.find(key);
  if (value == nullptr) return absent;
  if (!value->is_integer() || !accepted(value->as_integer())) return Error(refusal);
  return static_cast<std::uint32_t>(value->as_integer());
}

}  // namespace

Status check_class_name(GymTask task, std::string_view name) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
        return ascii_letter_or_digit(c) || c == '_' || c == '-';
      })) {
    return Error(fmt::format(
        "`{}` is not a class name. A class is letters, digits, `_` and `-`, because it becomes a "
        "port's record key and a file's label.",
        name));
  }
  if (task == GymTask::Segment && name == "background") {
    return Error(
        "`background` is the class a segmenter gives every pixel nobody painted, so it is never "
        "named. Name only the things to paint.");
  }
  return ok();
}

Result<GymProject> GymProject::parse(std::filesystem::path folder, std::string_view text) {
  Result<toml::Value> parsed = toml::parse_value(text);
  if (!parsed.ok()) {
    return Error::caused_by("gym.toml is not TOML",
                            toml::to_error(text, parsed.error(), ErrorKind::TomlRecord));
  }
  const toml::Table& top = parsed->as_table();
  for (std::size_t i : top.sorted()) {
    const std::string& key = top.key(i);
    if (!is_one_of(key, kTopKeys)) {
      return Error(
          fmt::format("`{}` is not part of gym.toml. Its keys are: {}.", key, joined(kTopKeys)));
    }
  }

  GymProject project;
  project.folder = std::move(folder);
  const std::optional<std::string> task = top.find_text("task");
  if (!task) return Error("gym.toml needs `task = \"classify\"`, \"segment\" or \"detect\"");
  const std::optional<GymTask> known = parse_gym_task(*task);
  if (!known) return Error(not_a_task_message(*task));
  project.task = *known;

  if (const toml::Value* classes = top.find("class")) {
    VELMOR_TRY_ASSIGN(project.classes, parse_classes(project.task, *classes));
  }
  VELMOR_TRY_ASSIGN(project.bands,
                    small_integer(
                        top, "bands", 3, [](std::int64_t b) { return b == 1 || b == 3; },
                        "`bands` is 1 (a grey network) or 3 (colour)"));
  VELMOR_TRY_ASSIGN(
      project.shrink,
      small_integer(
          top, "shrink", 1, [](std::int64_t s) { return s >= 1 && s <= 64; },
          "`shrink` is how many times smaller than the region the network sees it: a whole "
          "number from 1 to 64"));
  if (const toml::Value* region = top.find("region")) {
    Result<Region> read = region_parse(*region);
    if (!read.ok()) return std::move(read).error().context("in gym.toml's [region]");
    if (read->relative_to || read->replicate) {
      return Error(
          "gym.toml's region cannot hang on a fixture: a capture is a still picture and nothing "
          "locates the part in it. Captures from a fixtured region on the line carry the region "
          "they were cut from in their own [region]; give gym.toml's region the same size.");
    }
    project.region = std::move(read).value();
  }
  return project;
}

Result<GymProject> GymProject::load(const std::string& typed) {
  VELMOR_TRY_ASSIGN(std::filesystem::path folder, gym_project_folder(typed));
  const std::filesystem::path file = folder / utf8_path(kGymToml);
  VELMOR_TRY_ASSIGN(const std::string text, read_file(file));
  return with_context(parse(std::move(folder), text), [&] { return "in " + path_utf8(file); });
}

std::string GymProject::name() const {
  return path_last_component(folder);
}

std::optional<InputSize> GymProject::input_size() const {
  if (!region) return std::nullopt;
  const std::optional<nodes::FrameBox> box = nodes::region_frame_box(*region);
  if (!box || box->width < shrink || box->height < shrink) return std::nullopt;
  return InputSize{box->width / shrink, box->height / shrink};
}

bool GymProject::has_class(std::string_view name) const {
  return class_index(name).has_value();
}

std::optional<std::size_t> GymProject::class_index(std::string_view name) const {
  for (std::size_t k = 0; k < classes.size(); ++k) {
    if (classes[k].name == name) return k;
  }
  return std::nullopt;
}

std::vector<std::string> class_name_list(const GymProject& project) {
  std::vector<std::string> names;
  names.reserve(project.classes.size());
  for (const GymClass& c : project.classes) names.push_back(c.name);
  return names;
}

std::vector<std::string> network_class_names(const GymProject& project) {
  std::vector<std::string> names;
  if (project.task == GymTask::Segment) names.emplace_back("background");
  for (const GymClass& c : project.classes) names.push_back(c.name);
  return names;
}

std::string class_names_text(const GymProject& project) {
  if (project.classes.empty()) return "none yet: add a [[class]] to gym.toml";
  std::string out;
  for (const GymClass& c : project.classes) {
    if (!out.empty()) out += ", ";
    out += c.name;
  }
  return out;
}

std::vector<std::string> project_problems(const GymProject& project) {
  std::vector<std::string> problems;
  const std::uint64_t shrink = project.shrink;
  std::optional<nodes::FrameBox> box;
  if (!project.region) {
    problems.emplace_back(
        "gym.toml names no region, so nothing can be cut for the network: add a [region], or "
        "make the project with `--region x,y,width,height`");
  } else {
    box = nodes::region_frame_box(*project.region);
    if (!box || box->width < shrink || box->height < shrink) {
      problems.emplace_back("gym.toml's region holds no pixels");
    }
    if (box && shrink > 1 && (box->width % shrink != 0 || box->height % shrink != 0)) {
      problems.push_back(fmt::format(
          "the region is {}x{} and `shrink` is {}, which does not divide it: make the region a "
          "whole number of {} px cells on each side, like {}x{}",
          box->width, box->height, shrink, shrink, box->width / shrink * shrink,
          box->height / shrink * shrink));
    }
  }

  const std::size_t count = project.classes.size();
  switch (project.task) {
    case GymTask::Classify:
      if (count < 2) {
        problems.push_back(fmt::format(
            "a classifier chooses between classes, and gym.toml names {}: add a [[class]] for "
            "each answer, including the one that means nothing is wrong",
            count));
      }
      break;
    case GymTask::Segment:
    case GymTask::Detect:
      if (count == 0) {
        problems.emplace_back("gym.toml names no class: add a [[class]] for each thing to find");
      }
      break;
    case GymTask::Anomaly:
      if (count != 2 || project.classes[0].name != "good" || project.classes[1].name != "defect") {
        problems.push_back(fmt::format(
            "an anomaly project's classes are `good` (what it is fitted on) and `defect` (what "
            "only checks it), in that order, and gym.toml names {}",
            class_names_text(project)));
      }
      break;
  }

  if (project.task == GymTask::Anomaly && box && box->width >= shrink && box->height >= shrink) {
    constexpr std::uint64_t kCell = 14;
    const std::uint64_t width = box->width / shrink;
    const std::uint64_t height = box->height / shrink;
    if (width % kCell != 0 || height % kCell != 0) {
      // The nearest whole number of cells, halves away from zero, and at least one.
      const auto suggested = [](std::uint64_t side) {
        return kCell * std::max<std::uint64_t>(1, (side + kCell / 2) / kCell);
      };
      const std::string suffix =
          shrink == 1 ? std::string() : fmt::format(" (the region over shrink {})", shrink);
      problems.push_back(fmt::format(
          "an anomaly model looks in {} px cells, and the network's input is {}x{}: make it a "
          "whole number of cells on each side, like {}x{}{}",
          kCell, width, height, suggested(width), suggested(height), suffix));
    }
  }
  return problems;
}

Status check_gym_toml_text(const std::filesystem::path& path, std::string_view text) {
  Result<GymProject> parsed = GymProject::parse(path.parent_path(), text);
  if (!parsed.ok()) return std::move(parsed).error().context("in " + path_utf8(path));
  return ok();
}

}  // namespace velmor::gym
