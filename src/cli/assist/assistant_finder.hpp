// Finding the coding assistant the person has installed, and asking it whether they are signed
// in.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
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
  std::vector<std::string_view> login_arguments;   // after the program: "auth" "login"…
  std::string_view login;                          // the sign-in command people type
  std::vector<std::string_view> passes;
  std::string_view briefing;  // CLAUDE.md, AGENTS.md
  bool tested = false;
  std::string_view homepage;
  // Windows: a folder searched after PATH and the user's folders, the `extra_folder` parts
  // below the folder `extra_folder_variable` names; none when that is empty.
  std::string_view extra_folder_variable;
  std::vector<std::string_view> extra_folder;
  // Windows: whether the copy inside the Claude desktop app is searched.
  bool desktop_app = false;
};

const AssistantFacts& assistant_facts(AssistBackend backend);

// The assistant's program, or an Unavailable error (exit 69).
Result<std::filesystem::path> find_assistant(AssistBackend backend);

// The program followed by the words: the argument list of one of its commands.
std::vector<std::string> assistant_argv(const std::filesystem::path& program,
                                        const std::vector<std::string_view>& words);

// The status record of one assistant; it never fails. The login-status command is given
// kStatusLimit (or `limit`) to answer; past that what it would have told is null.
inline constexpr std::chrono::milliseconds kStatusLimit{10'000};
nlohmann::json assistant_status(AssistBackend backend);
nlohmann::json assistant_status(AssistBackend backend, std::chrono::milliseconds limit);

}  // namespace velmor::cli
