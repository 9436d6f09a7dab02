// `velmor gym health <gym> [--json]`: which captures of a project a training run can learn from,
// counted by state and by class, and why not the others, with the project's settings problems.
// The exit code tells a script whether the project is ready: 3 when a capture is left out or a
// problem stands, else 0. The report is printed in full either way.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json_write.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/gym/gym_usage.hpp"
#include "cli/shell/text_helpers.hpp"
#include "gym/capture_listing.hpp"
#include "gym/captures.hpp"
#include "gym/gym_project.hpp"

namespace velmor::cli {

namespace {

// The names of the objects-per-capture buckets, by the number of objects (3 stands for more).
constexpr std::array<const char*, 4> kBucketNames = {"0", "1", "2", "3+"};

struct HealthReport {
  std::uint64_t labelled = 0;
  std::uint64_t unanswered = 0;
  std::uint64_t started = 0;
  std::vector<std::pair<std::string, std::string>> left_out;  // (id, why), in capture order
  std::vector<std::uint64_t> class_counts;                    // in gym.toml order
  std::uint64_t nothing_here = 0;
  // How many detect captures hold 0, 1, 2 and 3 or more objects; none for a bucket never met.
  std::array<std::optional<std::uint64_t>, 4> buckets;
};

// The class-count slot of a name, or none for a name gym.toml does not have.
std::optional<std::size_t> class_slot(const gym::GymProject& project, const std::string& name) {
  for (std::size_t i = 0; i < project.classes.size(); ++i) {
    if (project.classes[i].name == name) return i;
  }
  return std::nullopt;
}

HealthReport count_captures(const gym::GymProject& project,
                            const std::vector<gym::Capture>& captures) {
  HealthReport report;
  report.class_counts.assign(project.classes.size(), 0);
  const bool drawn = gym::task_is_drawn(project.task);
  for (const gym::Capture& capture : captures) {
    if (std::holds_alternative<gym::Unanswered>(capture.state)) {
      ++report.unanswered;
    } else if (std::holds_alternative<gym::Started>(capture.state)) {
      ++report.started;
    } else if (const auto* left = std::get_if<gym::LeftOut>(&capture.state)) {
      report.left_out.emplace_back(capture.id, left->why);
    } else {
      const auto& answer = std::get<gym::Labelled>(capture.state).answer;
      ++report.labelled;
      if (project.task == gym::GymTask::Detect) {
        std::optional<std::uint64_t>& bucket =
            report.buckets[std::min<std::size_t>(answer.size(), 3)];
        bucket = bucket.value_or(0) + 1;
      }
      if (answer.empty() && drawn) {
        ++report.nothing_here;
        continue;
      }
      for (const std::string& name : answer) {
        if (const std::optional<std::size_t> slot = class_slot(project, name)) {
          ++report.class_counts[*slot];
        }
      }
    }
  }
  return report;
}

std::string health_text(const gym::GymProject& project, const HealthReport& report,
                        std::size_t captures, const std::vector<std::string>& problems) {
  const std::optional<gym::InputSize> input = project.input_size();
  std::string text = fmt::format(
      "{}\t{}\t{}\t{} capture(s): {} labelled, {} unanswered", project.name(),
      gym::gym_task_name(project.task),
      input ? fmt::format("{}x{}", input->width, input->height) : std::string("no input size"),
      captures, report.labelled, report.unanswered);
  if (report.started > 0) text += fmt::format(", {} started", report.started);
  if (!report.left_out.empty()) text += fmt::format(", {} left out", report.left_out.size());
  text += '\n';
  for (std::size_t i = 0; i < project.classes.size(); ++i) {
    const gym::GymClass& c = project.classes[i];
    text += c.target ? fmt::format("  {}\t{} / {}\n", c.name, report.class_counts[i], *c.target)
                     : fmt::format("  {}\t{}\n", c.name, report.class_counts[i]);
  }
  if (gym::task_is_drawn(project.task)) {
    text += fmt::format("  (nothing here)\t{}\n", report.nothing_here);
  }
  std::vector<std::string> buckets;
  for (std::size_t i = 0; i < report.buckets.size(); ++i) {
    if (report.buckets[i])
      buckets.push_back(fmt::format("{}: {}", kBucketNames[i], *report.buckets[i]));
  }
  if (!buckets.empty()) {
    text += fmt::format("  objects per capture\t{}\n", fmt::join(buckets, ", "));
  }
  for (const auto& [id, why] : report.left_out) text += fmt::format("left out {}: {}\n", id, why);
  for (const std::string& problem : problems) text += fmt::format("problem: {}\n", problem);
  return text;
}

nlohmann::json health_json(const gym::GymProject& project, const HealthReport& report,
                           const std::vector<gym::Capture>& captures,
                           const std::vector<std::string>& problems) {
  nlohmann::json classes = nlohmann::json::array();
  for (std::size_t i = 0; i < project.classes.size(); ++i) {
    const gym::GymClass& c = project.classes[i];
    classes.push_back({{"count", report.class_counts[i]},
                       {"name", c.name},
                       {"target", c.target ? nlohmann::json(*c.target) : nlohmann::json()}});
  }
  nlohmann::json each = nlohmann::json::array();
  for (const gym::Capture& capture : captures) {
    nlohmann::json state = gym::capture_state_json(capture);
    state["capture"] = capture.id;
    each.push_back(std::move(state));
  }
  nlohmann::json left_out = nlohmann::json::array();
  for (const auto& [id, why] : report.left_out) left_out.push_back({{"capture", id}, {"why", why}});
  const std::optional<gym::InputSize> input = project.input_size();
  nlohmann::json buckets;
  if (project.task == gym::GymTask::Detect) {
    buckets = nlohmann::json::object();
    for (std::size_t i = 0; i < report.buckets.size(); ++i) {
      if (report.buckets[i]) buckets[kBucketNames[i]] = *report.buckets[i];
    }
  }
  return {
      {"captures", captures.size()},
      {"classes", std::move(classes)},
      {"each", std::move(each)},
      {"input", input ? nlohmann::json{{"height", input->height}, {"width", input->width}}
                      : nlohmann::json()},
      {"labelled", report.labelled},
      {"left_out", std::move(left_out)},
      {"name", project.name()},
      {"nothing_here",
       gym::task_is_drawn(project.task) ? nlohmann::json(report.nothing_here) : nlohmann::json()},
      {"objects_per_capture", std::move(buckets)},
      {"problems", problems},
      {"started", report.started},
      {"task", gym::gym_task_name(project.task)},
      {"unanswered", report.unanswered},
  };
}

}  // namespace

Result<int> gym_health(const std::string& project_word, bool json) {
  VELMOR_TRY_ASSIGN(const gym::GymProject project,
                    with_gym_forms(gym::GymProject::load(project_word)));
  const std::vector<gym::Capture> captures = gym::list_captures(project);
  const std::vector<std::string> problems = gym::project_problems(project);
  const HealthReport report = count_captures(project, captures);
  print_stdout(json ? json_text(health_json(project, report, captures, problems)) + "\n"
                    : health_text(project, report, captures.size(), problems));
  return report.left_out.empty() && problems.empty() ? 0 : 3;
}

}  // namespace velmor::cli
