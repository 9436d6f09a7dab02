// Stand-ins for the assist parts that have not landed on this branch yet.
#include <cstdlib>

#include "cli/assist/assist_check.hpp"
#include "cli/assist/assist_gate.hpp"
#include "cli/assist/assistant_finder.hpp"
#include "cli/assist/skill_listing.hpp"
#include "cli/shell/not_built.hpp"

namespace velmor::cli {

// Each set of facts is built once, on the first call, and lives until the program ends, so callers
// may keep the reference. Every backend other than codex gets the claude facts.
const AssistantFacts& assistant_facts(AssistBackend backend) {
  static const AssistantFacts claude = [] {
    AssistantFacts facts;
    facts.program = "claude";
    facts.override_variable = "VELMOR_ASSIST_BIN";
    facts.briefing = "CLAUDE.md";
    return facts;
  }();
  static const AssistantFacts codex = [] {
    AssistantFacts facts;
    facts.program = "codex";
    facts.override_variable = "VELMOR_CODEX_BIN";
    facts.briefing = "AGENTS.md";
    return facts;
  }();
  return backend == AssistBackend::codex ? codex : claude;
}

// A non-empty override variable wins and is returned as given, without a check that the file
// exists; with VELMOR_CODEX_BIN set to /opt/codex, the codex backend gives that path. An unset or
// empty variable leads to the not-built result.
Result<std::filesystem::path> find_assistant(AssistBackend backend) {
  const char* named = std::getenv(assistant_facts(backend).override_variable.data());
  if (named != nullptr && *named != '\0') return std::filesystem::path(named);
  return pending::not_built("assist");
}

Result<int> assist_check(std::optional<AssistBackend>, bool) {
  return pending::not_built("assist --check");
}
Result<int> assist_setup_login(AssistBackend, bool, bool) {
  return pending::not_built("assist --setup");
}
Result<int> assist_gate() {
  return pending::not_built("assist --gate");
}
Result<int> assist_skills(const std::optional<std::string>&, bool) {
  return pending::not_built("assist --skills");
}

}  // namespace velmor::cli
