// `velmor comms test <target>`: the vision controller's half of the PLC exchange tested on a
// paired line PC in two stages, with a port check from the desk between them; and `--stage`,
// one stage run on this machine against the inspection live here.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cli/target/on_target.hpp"
#include "deploy/agent_client.hpp"

namespace velmor::cli {

// One row of the table: a step, whether it passed, one sentence, and keys for programs.
struct TestStep {
  std::string step;
  bool ok = false;
  std::string said;
  nlohmann::json extra = nlohmann::json::object();
};

// The row on standard output, flushed: "ok  " or "FAIL", the step in 9 columns, the sentence;
// or one JSON line with `event` "step" and the extra keys beside the row's own.
void print_step(const TestStep& row, bool json);

// One stage (`listen` or `run`) against the inspection live on the target folder. Never fails:
// every outcome is a row, and the stage stops at its first failed row.
void comms_test_stage(const std::optional<std::string>& links, const std::filesystem::path& target,
                      const std::optional<std::string>& link, std::string_view stage,
                      std::vector<TestStep>& rows);

// 0 when every row passed; else 3 when the last failed row is a setup problem, else 7.
int stage_exit_code(std::span<const TestStep> rows);

// Asks a paired machine's agent to run one verb.
using StageCall =
    std::function<Result<VerbAnswer>(const TargetRecord&, const std::vector<std::string>&)>;

Result<int> comms_test(const std::optional<std::string>& links, const std::string& target,
                       std::span<const std::string> args, bool json);
// The same, with the way the agent is asked given.
Result<int> comms_test(const std::optional<std::string>& links, const std::string& target,
                       std::span<const std::string> args, bool json, const StageCall& agent);

}  // namespace velmor::cli
