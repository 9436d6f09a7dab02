#include "gym/trainer/run_record.hpp"

#include <cmath>
#include <system_error>

#include "base/digest.hpp"
#include "base/error.hpp"
#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "nodes/cnn/cnn_model.hpp"
#include "os/file_system.hpp"
#include "toml/document.hpp"
#include "toml/inline_text.hpp"

namespace velmor::gym {
namespace {

namespace fs = std::filesystem;

// The program's version as run records name it.
constexpr std::string_view kRecordedVersion = "0.1.0";

std::string yes_no(bool value) {
  return value ? "true" : "false";
}

// A JSON number as the record writes numbers: whole numbers in decimal, others in the shortest
// plain decimal (without a point when whole); none for anything that is not a finite number.
std::optional<std::string> record_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_float() && std::isfinite(value.get<double>())) {
    return number_text(value.get<double>());
  }
  return std::nullopt;
}

const nlohmann::json* member_if_any(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string last_epoch_section(const nlohmann::json& event) {
  std::string text =
      "\n# The trainer's own numbers at its last epoch. `velmor gym eval` scores the model "
      "itself.\n[last_epoch]\n";
  // A value that is not a number has no line: written as it came it would not be TOML.
  for (const char* key : {"epoch", "loss"}) {
    const nlohmann::json* value = member_if_any(event, key);
    const std::optional<std::string> number = value ? record_number(*value) : std::nullopt;
    if (number) text += std::string(key) + " = " + *number + "\n";
  }
  for (const char* group : {"train", "held_out"}) {
    const nlohmann::json* scores = member_if_any(event, group);
    if (scores == nullptr) continue;
    for (const char* metric : {"accuracy", "mean_iou", "precision", "recall", "caught"}) {
      const nlohmann::json* value = member_if_any(*scores, metric);
      const std::optional<std::string> number = value ? record_number(*value) : std::nullopt;
      if (number) text += std::string(group) + "_" + metric + " = " + *number + "\n";
    }
  }
  return text;
}

// A fact's value as the comparison with the project reads it.
std::string fact_text(const toml::Value& value) {
  if (value.is_string()) return value.as_string();
  return toml_inline_text(value);
}

}  // namespace

std::string run_record_opening(const GymProject& project, const TrainOptions& options,
                               const std::vector<std::string>& held_out, std::uint64_t started_at,
                               std::int64_t model_version, std::size_t captures) {
  std::string ids;
  for (const std::string& id : held_out) {
    if (!ids.empty()) ids += ", ";
    ids += toml::quote_string(id);
  }
  return "# A training run of `" + project.name() + "`, written by `velmor gym train`.\n" +
         "run_version = 1\n" + "task = \"" + std::string(gym_task_name(project.task)) + "\"\n" +
         "model_version = " + std::to_string(model_version) + "\n" +
         "started_at = " + std::to_string(started_at) + "\n" + "velmor = \"" +
         std::string(kRecordedVersion) + "\"\n" + "\n[settings]\n" +
         "epochs = " + std::to_string(options.epochs) + "\n" +
         "batch = " + std::to_string(options.batch) + "\n" + "lr = " + number_text(options.lr) +
         "\n" + "seed = " + std::to_string(options.seed) + "\n" +
         "pretrained = " + yes_no(options.pretrained) + "\n" + "light = " + yes_no(options.light) +
         "\n" + "flip = " + yes_no(options.flip) + "\n" +
         "\n# Whole captures kept back to score on, decided before training started.\n" +
         "[split]\n" + "captures = " + std::to_string(captures) + "\n" +
         "hold_out = " + number_text(options.hold_out) + "\n" + "held_out = [" + ids + "]\n" +
         "resubstitution = " + yes_no(held_out.empty()) + "\n";
}

std::string run_record_completion(std::uint64_t finished_at, const RunVerdict& verdict,
                                  const StreamMemory& stream) {
  std::string text = "\n[result]\nfinished_at = " + std::to_string(finished_at) + "\n";
  if (verdict.finished()) {
    text += "status = \"finished\"\n";
  } else {
    text += "status = \"failed\"\nwhy = " + toml::quote_string(*verdict.why) + "\n";
  }
  if (stream.environment) {
    text += "\n[environment]\ndevice = " + toml::quote_string(stream.environment->device) +
            "\ntorch = " + toml::quote_string(stream.environment->torch) + "\n";
  }
  if (verdict.finished()) {
    text +=
        "\n# What the model turned out to be, read through the cnn node's own code.\n[model]\n"
        "hash = " +
        toml::quote_string(verdict.hash) + "\n";
    for (const NodeFact& fact : verdict.facts) {
      text += fact.name + " = " + toml_inline_text(fact.value) + "\n";
    }
  }
  if (stream.last_epoch) text += last_epoch_section(*stream.last_epoch);
  return text;
}

Result<std::vector<NodeFact>> verify_trained_model(const GymProject& project, const fs::path& model,
                                                   std::uint64_t width, std::uint64_t height) {
  Result<std::vector<NodeFact>> read = nodes::read_cnn_model_facts(path_utf8(model));
  if (!read) {
    return Error::caused_by("the cnn node cannot read the model this run wrote", read.error());
  }
  const std::size_t classes = project.classes.size() + (project.task == GymTask::Segment ? 1 : 0);
  const std::pair<const char*, std::string> needs[] = {
      {"task", std::string(gym_task_name(project.task))},
      {"classes", std::to_string(classes)},
      {"bands", std::to_string(project.bands)},
      {"input_width", std::to_string(width)},
      {"input_height", std::to_string(height)},
      {"shrink", std::to_string(project.shrink)},
  };
  for (const auto& [name, needed] : needs) {
    std::string has = "missing";
    for (const NodeFact& fact : *read) {
      if (fact.name == name) has = fact_text(fact.value);
    }
    if (has != needed) {
      return Error("the model's " + std::string(name) + " is " + has + " and the project needs " +
                   needed);
    }
  }
  return read;
}

Result<RunVerdict> judge_run(const GymProject& project, const fs::path& run_folder,
                             std::uint64_t width, std::uint64_t height,
                             const platform::ChildEnd& end, const StreamMemory& stream) {
  RunVerdict verdict;
  const fs::path model = run_folder / "model.onnx";
  std::error_code looked;
  if (end.succeeded() && os::exists(model, looked)) {
    Result<std::vector<NodeFact>> facts = verify_trained_model(project, model, width, height);
    if (!facts) {
      verdict.why = facts.error().text();
      return verdict;
    }
    VELMOR_TRY_ASSIGN(verdict.hash, file_sha256(model));
    verdict.facts = std::move(*facts);
    return verdict;
  }
  verdict.why = stream.failure ? *stream.failure : stderr_tail_reason(run_folder);
  return verdict;
}

}  // namespace velmor::gym
