/*
 * Builds each stage event as a JSON object and sends it through one private printer that checks
 * the --json flag, so a caller can report a stage without checking it first.
 */
#include "cli/target/stage_events.hpp"

#include <utility>

#include "base/json_write.hpp"
#include "cli/shell/print_now.hpp"

namespace velmor::cli {

void StageEvents::print(const nlohmann::json& event) const {
  if (json_) print_line_now(json_text(event));
}

void StageEvents::plan(std::span<const InstallStep> steps) const {
  nlohmann::json listed = nlohmann::json::array();
  for (const InstallStep& step : steps) {
    listed.push_back({{"step", step.id}, {"what", step.what}});
  }
  print({{"event", "plan"}, {"steps", std::move(listed)}});
}

void StageEvents::step(std::string_view id) const {
  print({{"event", "step"}, {"step", id}});
}

// `event` and `ok` are set last and replace members of the same name. `fields` must be an object
// or null, because a string key on any other JSON value throws.
void StageEvents::done(nlohmann::json fields) const {
  fields["event"] = "done";
  fields["ok"] = true;
  print(fields);
}

Error StageEvents::failed(Error failure) const {
  print({{"event", "done"}, {"ok", false}, {"reason", failure.text()}});
  return failure;
}

}  // namespace velmor::cli
