// `velmor assist --check` and `velmor assist --setup login`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

// Prints the status of the named assistant, or of both; exit 0.
Result<int> assist_check(std::optional<AssistBackend> backend, bool json);

// Runs the assistant's own sign-in and relays what it prints.
Result<int> assist_setup_login(AssistBackend backend, bool print_command, bool json);

// The line --check prints for one status record: ready, installed but not signed in, installed,
// or not found, with what to do next.
std::string check_line(const nlohmann::json& record);

// The sign-in command of the assistant whose program is `program`: the program, then its
// sign-in words.
std::vector<std::string> sign_in_argv(AssistBackend backend, const std::filesystem::path& program);

// One line on standard output, flushed: the text, or with `json` the object with `event` "text"
// and `text` the line.
void print_assist_line(std::string_view line, bool json);

}  // namespace velmor::cli
