// `velmor gym ls <pipeline> [--json]`: the Gym projects beside an inspection, each with its task,
// captures, runs and region; a project that does not load is listed with the reason. Only reads
// (apart from the captures index that listing the captures keeps up to date).
#include <algorithm>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/edit/working_copy.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "gym/capture_listing.hpp"
#include "gym/gym_paths.hpp"
#include "gym/gym_project.hpp"
#include "gym/run_folders.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "package/paths.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

// The `status` of a run's `[result]`, or "unfinished".
std::string run_status(const fs::path& run) {
  // A run whose record can't be read, can't be parsed or has no usable status gives the same word,
  // so one bad record never stops the listing.
  Result<std::string> text = read_file(run / utf8_path(gym::kRunToml));
  if (!text.ok()) return "unfinished";
  Result<toml::Value> record = toml::parse_value(*text);
  if (!record.ok()) return "unfinished";
  const toml::Value* result = record->as_table().find("result");
  // The table test has to come before `as_table()`: a record holding `result = 3` has the key but
  // no table, and counts as unfinished.
  if (result == nullptr || !result->is_table()) return "unfinished";
  return result->as_table().find_text("status").value_or("unfinished");
}

// JSON null stands for two cases, no region at all and a region that yields no frame box;
// otherwise `x` and `y` are the box's smallest corner.
nlohmann::json region_json(const std::optional<Region>& region) {
  if (!region) return nullptr;
  std::optional<nodes::FrameBox> box = nodes::region_frame_box(*region);
  if (!box) return nullptr;
  return {{"height", box->height}, {"width", box->width}, {"x", box->min_x}, {"y", box->min_y}};
}

// The region from the working copy of gym.toml, when the listing reads drafts and gym.toml has a
// draft or is marked deleted; none otherwise.
std::optional<std::optional<Region>> draft_region(const gym::GymProject& project) {
  const fs::path saved = project.folder / utf8_path(gym::kGymToml);
  std::optional<fs::path> current = working_copy_path(saved, true);
  // The outer optional says whether a draft state exists, the inner one whether it yields a
  // region. An empty `current` is not the saved file, so it goes on to the read below.
  if (current && *current == saved) return std::nullopt;
  Result<std::string> text = read_working_copy(saved, true);
  // An engaged outer optional around an empty region; returning `std::nullopt` here would make the
  // caller show the saved region as if nothing were unsaved.
  if (!text.ok()) return std::optional<Region>();
  Result<gym::GymProject> parsed = gym::GymProject::parse(project.folder, *text);
  if (!parsed.ok()) return std::optional<Region>();
  return parsed->region;
}

// A project that fails to load gets only `dir`, `path`, `name` and `problem`; readers must test
// for `problem` before asking for any other key.
nlohmann::json project_json(const fs::path& folder, bool drafts) {
  nlohmann::json out = {{"dir", gym::gym_dir_display(folder)},
                        {"path", gym::absolute_slash_path(folder)}};
  Result<gym::GymProject> project = gym::GymProject::load(path_utf8(folder));
  if (!project.ok()) {
    out["name"] = gym::path_last_component(folder);
    out["problem"] = on_one_line(project.error().text());
    return out;
  }
  const std::vector<gym::Capture> captures = gym::list_captures(*project);
  out["captures"] = captures.size();
  out["labelled"] = std::count_if(captures.begin(), captures.end(), [](const gym::Capture& c) {
    return std::holds_alternative<gym::Labelled>(c.state);
  });
  const std::vector<fs::path> runs = gym::run_folders(folder);
  out["runs"] = runs.size();
  // The emptiness test guards `back()`, which must not be called on an empty vector.
  out["last_run"] = runs.empty() ? nlohmann::json(nullptr)
                                 : nlohmann::json{{"run", gym::path_last_component(runs.back())},
                                                  {"status", run_status(runs.back())}};
  std::optional<std::optional<Region>> draft =
      drafts ? draft_region(*project) : std::optional<std::optional<Region>>();
  // Only the outer optional is tested, so an unreadable draft shows a null region with `unsaved`
  // true. Task, name and counts still come from the saved project.
  out["region"] = region_json(draft ? *draft : project->region);
  out["unsaved"] = draft.has_value();
  out["task"] = std::string(gym::gym_task_name(project->task));
  out["name"] = project->name();
  return out;
}

}  // namespace

// Both output forms are made from one JSON array, so the text lines read back the keys
// `project_json` wrote.
Result<int> gym_ls(const std::string& word, bool json) {
  VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(word));
  const std::string file = path_utf8(pipeline.filename());
  // The length test runs first, so `front()` never meets an empty name. `.draft.toml` is 11
  // characters: `.line.draft.toml` turns drafts on, `line.draft.toml` does not.
  const bool drafts = file.size() >= 11 && file.front() == '.' && file.ends_with(".draft.toml");
  nlohmann::json listing = nlohmann::json::array();
  for (const fs::path& folder : gym::project_folders(pipeline_folder(pipeline))) {
    listing.push_back(project_json(folder, drafts));
  }
  if (json) {
    print_stdout(json_text(listing) + "\n");
    return 0;
  }
  // Reached only for text output; with `--json` an empty listing prints as an empty array.
  if (listing.empty()) {
    print_stdout(fmt::format("no Gym projects beside {}\n", path_utf8(pipeline)));
    return 0;
  }
  std::string text;
  for (const nlohmann::json& p : listing) {
    if (p.contains("problem")) {
      text +=
          fmt::format("{}\t-\t{}\n", p["name"].get<std::string>(), p["problem"].get<std::string>());
    } else {
      text += fmt::format("{}\t{}\t{} capture(s), {} labelled\n", p["name"].get<std::string>(),
                          p["task"].get<std::string>(), p["captures"].get<std::size_t>(),
                          p["labelled"].get<std::size_t>());
    }
  }
  print_stdout(text);
  return 0;
}

}  // namespace velmor::cli
