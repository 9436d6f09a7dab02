// A real agent with one desk paired with it: paired.toml knows the machine `desk` by the token
// "desk-token", and the desk's record of the agent pins the certificate the agent showed. The
// line folder is laid out by each test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent_process.hpp"
#include "base/digest.hpp"
#include "deploy/target_records.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

inline constexpr std::string_view kDeskToken = "desk-token";

class PairedAgent {
 public:
  explicit PairedAgent(std::string name, const std::vector<std::string>& more = {},
                       const std::vector<std::string>& launcher = {})
      : root_(std::move(name)) {
    root_.write("home/agent/paired.toml",
                "[desk]\npaired = 1\ntoken = \"" + sha256_digest(kDeskToken).value() + "\"\n");
    agent_ = std::make_unique<AgentProcess>(folders_, more, launcher);
  }

  // The desk's record of this agent.
  TargetRecord record() const {
    return TargetRecord{"line7", agent_->address(), std::string(kDeskToken), agent_->fingerprint()};
  }
  const AgentFolders& folders() const { return folders_; }
  std::filesystem::path work() const { return folders_.state() / "work"; }
  const TempFolder& root() const { return root_; }
  const AgentProcess& agent() const { return *agent_; }

 private:
  TempFolder root_;
  AgentFolders folders_{root_ / "home", root_ / "line7"};
  std::unique_ptr<AgentProcess> agent_;
};

}  // namespace velmor::test
