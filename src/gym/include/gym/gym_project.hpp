// A Gym project: the folder beside an inspection that holds `gym.toml` (what one network for a
// cnn node is for and what it looks at) and its captures. This is the one reader of `gym.toml`:
// every command that needs a project's task, classes, bands, shrink or region loads it here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "gym/gym_task.hpp"
#include "value/geometry_region.hpp"

namespace velmor::gym {

struct GymClass {
  std::string name;
  std::optional<std::int64_t> target;  // how many labelled captures are wanted; above 0

  friend bool operator==(const GymClass&, const GymClass&) = default;
};

// The network's input in its own pixels: the region's box over the shrink.
struct InputSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;

  friend bool operator==(const InputSize&, const InputSize&) = default;
};

struct GymProject {
  std::filesystem::path folder;  // as resolved by loading, or handed to the parse
  GymTask task = GymTask::Classify;
  std::vector<GymClass> classes;  // in the order of the [[class]] tables; names unique
  std::uint32_t bands = 3;        // 1: a grey network; 3: colour
  std::uint32_t shrink = 1;       // 1 to 64
  std::optional<Region> region;   // never hung on a fixture, never replicated

  // The project a user names by its folder or the `gym.toml` in it. The folder's usage error
  // comes from gym_project_folder; a parse failure gets the context "in {gym.toml path}".
  static Result<GymProject> load(const std::string& typed);
  // Reads the text of a `gym.toml` for the project in `folder`; nothing on disk is touched.
  static Result<GymProject> parse(std::filesystem::path folder, std::string_view text);

  // The last component of the folder as text, or empty text when it has none.
  std::string name() const;
  // The network's input size, or none without a region with a pixel box at least `shrink` on
  // each side.
  std::optional<InputSize> input_size() const;
  // Whether the project names a class of exactly this name.
  bool has_class(std::string_view name) const;
  // The position of the class of exactly this name among the classes, or none.
  std::optional<std::size_t> class_index(std::string_view name) const;
};

// The class names in gym.toml order.
std::vector<std::string> class_name_list(const GymProject& project);
// The classes a network of the project answers: "background" first for a segmenter, whose
// mask value k names entry k, then the class names in gym.toml order.
std::vector<std::string> network_class_names(const GymProject& project);

// The class names joined with ", ", or "none yet: add a [[class]] to gym.toml".
std::string class_names_text(const GymProject& project);

// What keeps the project from being exported and trained, in order; empty when nothing does.
std::vector<std::string> project_problems(const GymProject& project);

// A class name: ASCII letters, digits, `_` and `-`; `background` is never named in a segmenter.
Status check_class_name(GymTask task, std::string_view name);

// The check a saved `gym.toml` must pass: the parse with the folder of `path`, under the context
// "in {path}".
Status check_gym_toml_text(const std::filesystem::path& path, std::string_view text);

}  // namespace velmor::gym
