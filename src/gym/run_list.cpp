#include "gym/run_list.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/number_text.hpp"
#include "gym/gym_paths.hpp"
#include "toml/parse.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A run's record is a few kilobytes; one far larger is not one the training wrote.
constexpr std::size_t kMaxRecordBytes = std::size_t{16} * 1024 * 1024;

const toml::Table* table_in(const toml::Table* top, std::string_view key) {
  if (top == nullptr) return nullptr;
  const toml::Value* value = top->find(key);
  return value != nullptr && value->is_table() ? &value->as_table() : nullptr;
}

const toml::Value* value_in(const toml::Table* table, std::string_view key) {
  return table == nullptr ? nullptr : table->find(key);
}

json text_or_null(const toml::Value* value) {
  return value != nullptr && value->is_string() ? json(value->as_string()) : json(nullptr);
}

json number_or_null(const toml::Value* value) {
  if (value == nullptr) return nullptr;
  if (value->is_integer()) return static_cast<double>(value->as_integer());
  if (value->is_float()) return value->as_float();
  return nullptr;
}

json score_of(const json& evaluation, GymTask task) {
  const json empty = json::object();
  const json& result = evaluation.contains("result") && evaluation["result"].is_object()
                           ? evaluation["result"]
                           : empty;
  const auto copied = [](const json& from, const char* key) {
    return from.contains(key) ? from[key] : json(nullptr);
  };
  json score = json::object();
  score["scored"] = copied(evaluation, "scored");
  switch (task) {
    case GymTask::Classify: {
      const json captures = copied(evaluation, "captures");
      const json right = copied(result, "right");
      const double over = captures.is_number() ? captures.get<double>() : 1.0;
      const double hits = right.is_number() ? right.get<double>() : 0.0;
      score["accuracy"] = hits / std::max(over, 1.0);
      break;
    }
    case GymTask::Segment:
      score["mean_iou"] = copied(result, "mean_iou");
      break;
    case GymTask::Detect:
      score["precision"] = copied(result, "precision");
      score["recall"] = copied(result, "recall");
      break;
    case GymTask::Anomaly:
      score["caught"] = copied(result, "caught");
      score["false_rejects"] = copied(result, "false_rejects");
      break;
  }
  return score;
}

std::optional<double> number_key(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

}  // namespace

json run_summary(const fs::path& run_folder, GymTask task) {
  std::optional<toml::Value> record;
  if (Result<std::string> text = read_file(run_folder / "run.toml", kMaxRecordBytes); text.ok()) {
    if (Result<toml::Value> parsed = toml::parse_value(text.value());
        parsed.ok() && parsed.value().is_table()) {
      record = std::move(parsed).value();
    }
  }
  const toml::Table* top = record ? &record->as_table() : nullptr;
  const toml::Table* result = table_in(top, "result");
  const toml::Table* split = table_in(top, "split");
  const toml::Table* last_epoch = table_in(top, "last_epoch");

  json summary = json::object();
  summary["device"] = text_or_null(value_in(table_in(top, "environment"), "device"));
  const toml::Value* epochs = value_in(table_in(top, "settings"), "epochs");
  summary["epochs"] =
      epochs != nullptr && epochs->is_integer() ? json(epochs->as_integer()) : json(nullptr);
  const toml::Value* held_out = value_in(split, "held_out");
  summary["held_out"] = held_out != nullptr && held_out->is_array()
                            ? json(held_out->as_array().size())
                            : json(nullptr);
  summary["last_epoch"] = {
      {"held_out_accuracy", number_or_null(value_in(last_epoch, "held_out_accuracy"))},
      {"held_out_mean_iou", number_or_null(value_in(last_epoch, "held_out_mean_iou"))}};
  summary["path"] = absolute_slash_path(run_folder);
  const toml::Value* resubstitution = value_in(split, "resubstitution");
  summary["resubstitution"] = resubstitution != nullptr && resubstitution->is_boolean()
                                  ? json(resubstitution->as_boolean())
                                  : json(nullptr);
  summary["run"] = path_last_component(run_folder);
  summary["score"] = nullptr;
  if (Result<std::string> text = read_file(run_folder / "eval.json", kMaxRecordBytes); text.ok()) {
    const json evaluation = json::parse(text.value(), nullptr, false);
    if (!evaluation.is_discarded()) {
      summary["score"] = score_of(evaluation.is_object() ? evaluation : json::object(), task);
    }
  }
  const toml::Value* status = value_in(result, "status");
  summary["status"] =
      status != nullptr && status->is_string() ? status->as_string() : std::string("unfinished");
  summary["why"] = text_or_null(value_in(result, "why"));
  return summary;
}

std::string run_score_text(const json& score) {
  if (score.is_null()) return "not scored";
  if (const std::optional<double> accuracy = number_key(score, "accuracy")) {
    return fixed_text(*accuracy * 100, 1) + "% right";
  }
  if (const std::optional<double> iou = number_key(score, "mean_iou")) {
    return "IoU " + fixed_text(*iou, 3);
  }
  if (const std::optional<double> recall = number_key(score, "recall")) {
    const std::optional<double> precision = number_key(score, "precision");
    return fmt::format("precision {}, recall {}%",
                       precision ? fixed_text(*precision * 100, 1) + "%" : std::string("-"),
                       fixed_text(*recall * 100, 1));
  }
  return "scored";
}

}  // namespace velmor::gym
