#include "gym/trainer/train_job.hpp"

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"

namespace velmor::gym {

std::string train_job_json(const TrainOptions& options, const std::vector<std::string>& held_out,
                           std::int64_t model_version) {
  const nlohmann::json job = {
      {"augment", {{"flip", options.flip}, {"light", options.light}}},
      {"batch", options.batch},
      {"epochs", options.epochs},
      {"held_out", held_out},
      {"lr", options.lr},
      {"model_version", model_version},
      {"pretrained", options.pretrained},
      {"seed", options.seed},
  };
  return json_text(job, JsonStyle{.indent = 2});
}

}  // namespace velmor::gym
