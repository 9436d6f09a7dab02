/*
 * Runs commands on a remote machine through sudo and makes temporary folders there. Each
 * privileged command is the stored prefix plus the caller's text, with the stored password line,
 * if there is one, as its standard input. `run` hands back the output whatever the exit code,
 * while `checked` makes a non-zero code an error.
 */
#include <fmt/format.h>

#include "base/text.hpp"
#include "deploy/privileged.hpp"

namespace velmor {

namespace {

// What `mktemp` answered, when it is a plain absolute path that can go on a command line as is.
bool plain_absolute_path(std::string_view path) {
  if (!path.starts_with('/')) return false;
  for (const char c : path) {
    // Spelled-out ASCII ranges keep the test free of the locale and turn down spaces, quotes and
    // non-ASCII bytes: `/tmp/a b` fails at the space.
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

// The view borrows from `sudo_`, so it must not outlive this object.
std::optional<std::string_view> Privileged::input() const {
  if (!sudo_.input) return std::nullopt;
  return sudo_.input->view();
}

Result<CommandOutput> Privileged::run(std::string_view command) const {
  return machine_.run(sudo_.prefix + std::string(command), input());
}

Status Privileged::checked(std::string_view command, std::string_view what) const {
  VELMOR_CHECK(run_checked(machine_, sudo_.prefix + std::string(command), input(), what));
  return ok();
}

Result<std::string> make_private_folder(RemoteMachine& machine, std::string_view path_template,
                                        std::string_view what) {
  const std::string command = fmt::format("mktemp -d {}", path_template);
  VELMOR_TRY_ASSIGN(const CommandOutput made, run_checked(machine, command, std::nullopt, what));
  // `mktemp` ends its answer with a newline, which would fail the check below.
  const std::string_view folder = trim_ascii_space(made.standard_output);
  if (!plain_absolute_path(folder)) {
    return Error(fmt::format(
        "`mktemp -d` on the machine answered `{}`, which is not a plain absolute folder path, so "
        "the agent is not copied through it\n  the command was: {}",
        first_line(made.standard_output, made.standard_error), command));
  }
  return std::string(folder);
}

}  // namespace velmor
