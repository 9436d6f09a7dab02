// `velmor gym eval <run folder> [--threshold t] [--all | --on <gym> | --last] [--json]`: a
// finished run's model scored through the cnn node's own code on labelled captures (those it
// held out, all of its project's, or another project's), the result kept in the run folder and
// reported; `--last` shows the kept result again.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "gym/capture_crop.hpp"
#include "gym/capture_cut.hpp"
#include "gym/capture_listing.hpp"
#include "gym/captures.hpp"
#include "gym/eval/anomaly_scores.hpp"
#include "gym/eval/classify_scores.hpp"
#include "gym/eval/detect_scores.hpp"
#include "gym/eval/eval_records.hpp"
#include "gym/eval/eval_report.hpp"
#include "gym/eval/segment_scores.hpp"
#include "gym/gym_export.hpp"
#include "gym/gym_paths.hpp"
#include "gym/gym_project.hpp"
#include "gym/run_model.hpp"
#include "nodes/cnn/cnn_crop.hpp"
#include "nodes/cnn/cnn_infer.hpp"
#include "nodes/cnn/cnn_model.hpp"
#include "os/file_system.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The cnn node's default input scale and offset: a byte v is shown to the network as v / 255.
constexpr double kInputScale = 1.0 / 255.0;
constexpr double kInputOffset = 0.0;
constexpr double kDetectorOverlap = 0.5;
constexpr std::size_t kMaxSidecarBytes = std::size_t{1024} * 1024;
constexpr std::size_t kMaxResultBytes = std::size_t{256} * 1024 * 1024;

struct EvalWords {
  std::optional<std::string> on;
  bool all = false;
  bool last = false;
  double threshold = 0.6;
};

Result<EvalWords> read_eval_words(const std::vector<std::string>& words) {
  EvalWords read;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--on") {
      if (i + 1 >= words.size()) {
        return usage_error_of("gym", "--on names the project to score on, like gym/real_signs");
      }
      read.on = words[++i];
    } else if (word == "--all") {
      read.all = true;
    } else if (word == "--last") {
      read.last = true;
      return read;  // what follows is not looked at
    } else if (word == "--threshold") {
      const std::optional<double> value =
          i + 1 < words.size() ? parse_number(words[i + 1]) : std::nullopt;
      if (!value || !(*value >= 0.0 && *value <= 1.0)) {
        return usage_error_of("gym",
                              "--threshold is the node's score_threshold, from 0 to 1, like 0.6");
      }
      read.threshold = *value;
      ++i;
    } else {
      return usage_error_of("gym", fmt::format("gym eval does not take `{}`", word));
    }
  }
  if (read.on && read.all) {
    return usage_error_of("gym",
                          "--on scores every labelled capture of that project; --all is for the "
                          "run's own project, so give one or the other");
  }
  return read;
}

// The run folder as typed, made absolute so that "." and a trailing slash name the folder itself.
fs::path run_folder_path(const std::string& typed) {
  fs::path folder = fs::absolute(utf8_path(typed)).lexically_normal();
  if (folder.filename().empty() && folder.has_parent_path()) folder = folder.parent_path();
  return folder;
}

Result<gym::GymProject> run_project(const std::string& typed) {
  const fs::path project = run_folder_path(typed).parent_path().parent_path();
  if (project.empty() || project == project.root_path()) {
    return Error("a run folder sits in a project's runs/");
  }
  return gym::GymProject::load(path_utf8(project));
}

std::string report_text(gym::GymTask task, const json& document) {
  std::ostringstream out;
  gym::print_eval_report(gym::gym_task_name(task), document, out);
  return out.str();
}

Result<int> show_kept_result(const std::string& typed, bool json_out) {
  std::error_code error;
  if (!os::is_regular_file(utf8_path(typed) / "run.toml", error)) {
    return Error(fmt::format(
        "{} is not a run folder: it has no run.toml. Runs are in a project's runs/", typed));
  }
  std::optional<json> kept;
  if (Result<std::string> text = read_file(utf8_path(typed) / "eval.json", kMaxResultBytes);
      text.ok()) {
    json parsed = json::parse(text.value(), nullptr, false);
    if (!parsed.is_discarded()) kept = std::move(parsed);
  }
  if (!kept) {
    print_stdout(json_out ? std::string("null\n")
                          : fmt::format("not scored yet: `velmor gym eval {}` scores it\n", typed));
    return 0;
  }
  if (json_out) {
    print_stdout(json_text(*kept) + "\n");
    return 0;
  }
  VELMOR_TRY_ASSIGN(const gym::GymProject project, run_project(typed));
  print_stdout(report_text(project.task, *kept));
  return 0;
}

std::string_view bands_word(std::uint32_t bands) {
  return bands == 1 ? "grey" : "colour";
}

// The class map of the other project onto the run's, after the other project is checked to show
// the network the same pictures.
Result<std::vector<std::size_t>> class_map_on(const std::string& typed,
                                              const gym::GymProject& other,
                                              const gym::GymProject& run) {
  const std::string_view run_task = gym::gym_task_name(run.task);
  if (other.task != run.task) {
    return Error(
        fmt::format("{} is a {} project and the run is a {} model: score it on a {} project", typed,
                    gym::gym_task_name(other.task), run_task, run_task));
  }
  if (other.bands != run.bands) {
    return Error(fmt::format(
        "{} shows the network its pictures in {} and the run learned them in {}: give it `bands = "
        "{}`",
        typed, bands_word(other.bands), bands_word(run.bands), run.bands));
  }
  const std::optional<gym::InputSize> other_size = other.input_size();
  const std::optional<gym::InputSize> run_size = run.input_size();
  if (!other_size || !run_size) {
    return Error(fmt::format(
        "{} has no region to cut its pictures with: give it the run's project's region", typed));
  }
  if (*other_size != *run_size || other.shrink != run.shrink) {
    return Error(fmt::format(
        "{} shows the network {}x{} at shrink {} and the run learned at {}x{}, shrink {}: give it "
        "a region of the same size and the same shrink",
        typed, other_size->width, other_size->height, other.shrink, run_size->width,
        run_size->height, run.shrink));
  }
  std::vector<std::size_t> map;
  for (const gym::GymClass& cls : other.classes) {
    const std::optional<std::size_t> found = run.class_index(cls.name);
    if (!found) {
      return Error(fmt::format("{} has the class `{}`, which the run was never taught; it knows {}",
                               typed, cls.name, gym::class_names_text(run)));
    }
    map.push_back(*found);
  }
  if (run.task == gym::GymTask::Segment) {
    for (std::size_t i = 0; i < map.size(); ++i) {
      if (map[i] != i) {
        return Error(fmt::format(
            "{} lists its classes in another order; a segmenter is scored on a project that "
            "lists them as the run's does: {}",
            typed, gym::class_names_text(run)));
      }
    }
  }
  return map;
}

// The ids the run held out, when its record lists any as text.
std::optional<std::set<std::string>> held_out_ids(const toml::Value& record) {
  if (!record.is_table()) return std::nullopt;
  const toml::Value* split = record.as_table().find("split");
  if (split == nullptr || !split->is_table()) return std::nullopt;
  const toml::Value* held = split->as_table().find("held_out");
  if (held == nullptr || !held->is_array()) return std::nullopt;
  std::set<std::string> ids;
  for (const toml::Value& item : held->as_array()) {
    if (item.is_string()) ids.insert(item.as_string());
  }
  if (ids.empty()) return std::nullopt;
  return ids;
}

Error wrong_kind_of_model(gym::GymTask task) {
  return Error(fmt::format("the model does not answer as a {} model; train again for this project",
                           gym::gym_task_name(task)));
}

// The records of every task side by side; only the project's task's list is filled.
struct Scoring {
  std::vector<gym::ClassifyCapture> classify;
  std::vector<gym::SegmentCapture> segment;
  std::vector<gym::DetectCapture> detect;
  std::vector<gym::AnomalyCapture> anomaly;
  json absent = json::array();
};

struct CaptureContext {
  const gym::GymProject& run;     // the project the run learned from
  const gym::GymProject& scored;  // the project whose captures are scored
  const nodes::CnnModel& model;
  const std::vector<std::size_t>& class_map;
  double threshold = 0;
};

// Scores one capture into `scoring`: a failure of the model is recorded as absent, a capture that
// cannot be read or cut ends the command.
Status score_capture(const CaptureContext& context, const gym::Capture& capture, Scoring& scoring) {
  VELMOR_TRY_ASSIGN(
      const std::string sidecar_text,
      read_file(gym::capture_sidecar_path(context.scored.folder, capture.id), kMaxSidecarBytes));
  Result<toml::Value> parsed = toml::parse_value(sidecar_text);
  if (!parsed.ok()) return toml::to_error(sidecar_text, parsed.error(), ErrorKind::TomlDocument);
  static const toml::Table kNoTable;
  const toml::Table& sidecar = parsed.value().is_table() ? parsed.value().as_table() : kNoTable;
  const toml::Value* label_value = sidecar.find("label");
  const toml::Table* label =
      label_value != nullptr && label_value->is_table() ? &label_value->as_table() : nullptr;
  VELMOR_TRY_ASSIGN(const Region region, gym::capture_cut_region(context.scored, sidecar));
  VELMOR_TRY_ASSIGN(const Frame frame, gym::load_capture_frame(capture.picture));

  const gym::GymTask task = context.run.task;
  const auto absent = [&](const Error& failure) {
    scoring.absent.push_back(json{{"capture", capture.id}, {"why", failure.text()}});
    return Status{};
  };
  if (task == gym::GymTask::Detect) {
    Result<std::vector<nodes::Detection>> found =
        nodes::cnn_detect(context.model, frame, region, kInputScale, kInputOffset,
                          std::min(context.threshold, 0.5), kDetectorOverlap);
    if (!found.ok()) return absent(found.error());
    const std::optional<gym::InputSize> size = context.run.input_size();
    if (!size) return Error("the region holds no pixels");
    VELMOR_TRY_ASSIGN(const std::vector<json> objects,
                      gym::label_boxes(context.scored, label, region, size->width, size->height));
    scoring.detect.push_back(gym::DetectCapture{
        capture.id, gym::drawn_boxes(objects, context.class_map), gym::found_boxes(found.value())});
    return {};
  }
  Result<nodes::Prediction> answer =
      nodes::cnn_predict(context.model, frame, region, kInputScale, kInputOffset);
  if (!answer.ok()) return absent(answer.error());
  switch (task) {
    case gym::GymTask::Classify: {
      const auto* scores = std::get_if<nodes::ClassScores>(&answer.value());
      if (scores == nullptr) return wrong_kind_of_model(task);
      scoring.classify.push_back(gym::ClassifyCapture{
          capture.id, gym::classify_truth(context.run, label), scores->scores});
      return {};
    }
    case gym::GymTask::Segment: {
      const auto* map = std::get_if<nodes::CellLabels>(&answer.value());
      if (map == nullptr) return wrong_kind_of_model(task);
      const std::optional<gym::InputSize> size = context.run.input_size();
      if (!size || map->cols != size->width || map->rows != size->height) {
        return Error(fmt::format(
            "the network's map is {}x{} and its input {}x{}: scoring a segmenter needs a map the "
            "size of what it was shown",
            map->cols, map->rows, size ? size->width : 0, size ? size->height : 0));
      }
      VELMOR_TRY_ASSIGN(
          const nodes::NetworkCrop crop,
          nodes::cnn_crop_to_tensor(frame, region, nodes::CellGrid{{size->height, size->width}},
                                    context.run.bands, context.run.shrink));
      VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> truth,
                        gym::label_mask(context.scored, label, crop));
      scoring.segment.push_back(gym::SegmentCapture{capture.id, gym::segment_cells(*map, truth)});
      return {};
    }
    case gym::GymTask::Anomaly: {
      const auto* map = std::get_if<nodes::AnomalyMap>(&answer.value());
      if (map == nullptr) return wrong_kind_of_model(task);
      scoring.anomaly.push_back(gym::AnomalyCapture{
          capture.id, gym::anomaly_answer_score(map->scores), gym::anomaly_label_good(label)});
      return {};
    }
    case gym::GymTask::Detect:
      break;
  }
  return {};
}

json scored_result(const gym::GymProject& run, const Scoring& scoring, double threshold) {
  switch (run.task) {
    case gym::GymTask::Classify:
      return gym::result_json(
          gym::score_classify(gym::class_name_list(run), scoring.classify, threshold));
    case gym::GymTask::Segment:
      return gym::result_json(
          gym::score_segment(gym::class_name_list(run), scoring.segment, threshold));
    case gym::GymTask::Detect:
      return gym::result_json(
          gym::score_detect(gym::class_name_list(run), scoring.detect, threshold));
    case gym::GymTask::Anomaly:
      return gym::result_json(gym::score_anomaly(scoring.anomaly, threshold));
  }
  return json::object();
}

}  // namespace

Result<int> gym_eval(const std::string& run_word, const std::vector<std::string>& rest,
                     bool json_out) {
  VELMOR_TRY_ASSIGN(const EvalWords words, read_eval_words(rest));
  if (words.last) return show_kept_result(run_word, json_out);

  VELMOR_TRY_ASSIGN(const gym::RunModel run_model, gym::check_run_model(utf8_path(run_word)));
  VELMOR_TRY_ASSIGN(const gym::GymProject run, run_project(run_word));
  std::optional<gym::GymProject> other;
  std::vector<std::size_t> class_map(run.classes.size());
  for (std::size_t i = 0; i < class_map.size(); ++i) class_map[i] = i;
  if (words.on) {
    VELMOR_TRY_ASSIGN(other, gym::GymProject::load(*words.on));
    VELMOR_TRY_ASSIGN(class_map, class_map_on(*words.on, *other, run));
  }
  const gym::GymProject& scored = other ? *other : run;
  VELMOR_TRY_ASSIGN(const nodes::CnnModel model, nodes::cnn_open_model(path_utf8(run_model.model)));

  const std::optional<std::set<std::string>> held_out =
      words.on || words.all ? std::nullopt : held_out_ids(run_model.record);
  const std::string scope = words.on    ? "on"
                            : words.all ? "all"
                            : held_out  ? "held_out"
                                        : "training";
  std::vector<gym::Capture> in_scope;
  for (gym::Capture& capture : gym::list_captures(scored)) {
    if (!std::holds_alternative<gym::Labelled>(capture.state)) continue;
    if (held_out && held_out->count(capture.id) == 0) continue;
    in_scope.push_back(std::move(capture));
  }
  if (in_scope.empty()) {
    return Error(
        "none of the captures this run would be scored on can be read now: `velmor gym health` "
        "says why");
  }
  const bool detector = model.task == nodes::CnnTask::detect;
  const bool anomaly = model.task == nodes::CnnTask::anomaly;
  if (detector != (run.task == gym::GymTask::Detect) ||
      anomaly != (run.task == gym::GymTask::Anomaly)) {
    return wrong_kind_of_model(run.task);
  }

  Scoring scoring;
  const CaptureContext context{run, scored, model, class_map, words.threshold};
  for (const gym::Capture& capture : in_scope) {
    VELMOR_CHECK(score_capture(context, capture, scoring));
  }

  json document = json::object();
  document["absent"] = scoring.absent;
  document["captures"] = in_scope.size();
  document["on"] = words.on ? json(gym::gym_dir_display(utf8_path(*words.on))) : json(nullptr);
  document["result"] = scored_result(run, scoring, words.threshold);
  document["run"] = gym::gym_dir_display(utf8_path(run_word));
  document["scored"] = scope;
  document["threshold"] = words.threshold;

  const std::string file_name =
      words.on ? fmt::format("eval-on-{}.json", gym::path_last_component(utf8_path(*words.on)))
               : std::string("eval.json");
  // Written whole or not at all: an earlier result stays intact if this one cannot be kept.
  VELMOR_CHECK(write_file_atomic(utf8_path(run_word) / utf8_path(file_name),
                                 json_text(document, JsonStyle{.indent = 2})));
  print_stdout(json_out ? json_text(document) + "\n" : report_text(run.task, document));
  return 0;
}

}  // namespace velmor::cli
