// What updating a line PC asks of its agent over HTTPS: whether the line runs, stopping and
// starting it, and which build answers. An interface, so the update's steps can be followed
// against an agent that plays a part.
#pragma once

#include <optional>
#include <string_view>

#include "base/build_info.hpp"
#include "base/result.hpp"
#include "deploy/target_records.hpp"

namespace velmor::cli {

// The agent's answer to its hello: none, an answer without a readable build, or its build.
struct AgentBuildAnswer {
  bool answered = false;
  std::optional<BuildInfo> build;
};

class AgentControl {
 public:
  AgentControl() = default;
  AgentControl(const AgentControl&) = delete;
  AgentControl& operator=(const AgentControl&) = delete;
  virtual ~AgentControl() = default;

  // True or false from the line answer's boolean `running`; none when the request failed or the
  // answer holds no such value.
  virtual std::optional<bool> line_running() = 0;
  virtual Status stop_line() = 0;
  virtual Status start_line() = 0;
  virtual AgentBuildAnswer agent_build() = 0;
};

// The agent of a paired machine, reached through its record.
class RecordAgentControl final : public AgentControl {
 public:
  explicit RecordAgentControl(TargetRecord record) : record_(std::move(record)) {}

  std::optional<bool> line_running() override;
  Status stop_line() override;
  Status start_line() override;
  AgentBuildAnswer agent_build() override;

 private:
  Status run_line_verb(std::string_view verb);

  TargetRecord record_;
};

}  // namespace velmor::cli
