// Finding the coding assistant the person has installed, and asking it whether they are signed
// in.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

// What this program knows of each assistant.
struct AssistantFacts {
  std::string_view program;                        // "claude", "codex"
  std::string_view label;                          // "Claude Code", "Codex"
  std::string_view override_variable;              // VELMOR_ASSIST_BIN, VELMOR_CODEX_BIN
  std::string_view extension_prefix;               // of its editor-extension folders
  std::vector<std::string_view> status_arguments;  // after the program: "auth" "status"…
  std::string_view login;                          // the sign-in command people type
  std::vector<std::string_view> passes;
  std::string_view briefing;  // CLAUDE.md, AGENTS.md
  bool tested = false;
  std::string_view homepage;
};

const AssistantFacts& assistant_facts(AssistBackend backend);

// The assistant's program, or an Unavailable error (exit 69).
Result<std::filesystem::path> find_assistant(AssistBackend backend);

// The status record of one assistant; it never fails.
nlohmann::json assistant_status(AssistBackend backend);

}  // namespace velmor::cli
