// `velmor gym node <pipeline> <id> [--json]`: for one node of an inspection, whether it is a cnn
// node, which model it runs at which threshold, and which Gym project and run made that model.
// The command only reads.
#include <string>

#include <fmt/format.h>

#include "base/json_write.hpp"
#include "base/number_text.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/shell/text_helpers.hpp"
#include "gym/gym_paths.hpp"
#include "gym/node_model.hpp"

namespace velmor::cli {

namespace {

nlohmann::json answer_json(const gym::NodeModelAnswer& answer) {
  nlohmann::json json = {{"cnn", answer.cnn},   {"model", nullptr},   {"node", answer.node},
                         {"path", nullptr},     {"project", nullptr}, {"run", nullptr},
                         {"threshold", nullptr}};
  if (answer.model) json["model"] = *answer.model;
  if (answer.threshold) json["threshold"] = *answer.threshold;
  if (answer.made_by) {
    json["path"] = gym::absolute_slash_path(answer.made_by->project_path);
    json["project"] = answer.made_by->project;
    json["run"] = answer.made_by->run;
  }
  return json;
}

// What follows the node id on the answer's one line.
std::string answer_text(const gym::NodeModelAnswer& answer) {
  if (!answer.cnn) return "not a cnn node: the Gym makes models for cnn nodes only";
  if (answer.made_by) {
    return fmt::format("project {}, run {}, threshold {}", answer.made_by->project,
                       answer.made_by->run,
                       answer.threshold ? number_text(*answer.threshold) : "(default)");
  }
  if (answer.model) {
    return fmt::format("{} was not made by a Gym project of this inspection", *answer.model);
  }
  return "no model yet: a Gym project's Use puts one in";
}

}  // namespace

Result<int> gym_node(const std::string& pipeline, const std::string& node_id, bool json) {
  VELMOR_TRY_ASSIGN(const gym::NodeModelAnswer answer, gym::trace_node_model(pipeline, node_id));
  if (json) {
    print_stdout(json_text(answer_json(answer)) + "\n");
  } else {
    print_stdout(fmt::format("{}\t{}\n", answer.node, answer_text(answer)));
  }
  return 0;
}

}  // namespace velmor::cli
