// Running commands with root's rights on a Linux line PC, the way check_sudo found: each command
// line begins with the sudo prefix, and the password line, when sudo takes one, is its input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "deploy/remote_checks.hpp"

namespace velmor {

class Privileged {
 public:
  Privileged(RemoteMachine& machine, const SudoMode& sudo) : machine_(machine), sudo_(sudo) {}

  // The password line for sudo, when it takes one.
  std::optional<std::string_view> input() const;
  // Runs the command; its exit code is the caller's to look at.
  Result<CommandOutput> run(std::string_view command) const;
  // Runs the command through run_checked with `what` as its label.
  Status checked(std::string_view command, std::string_view what) const;

 private:
  RemoteMachine& machine_;
  const SudoMode& sudo_;
};

// Makes a folder only the signed-in account can write to, fresh for this run, with
// `mktemp -d {template}` (the template a path under /tmp ending in X's), so that nobody else on
// the machine can put another file in place of what is copied through it before root installs
// it. `what` labels a failed mktemp. The folder's path is plain enough to go on a command line.
Result<std::string> make_private_folder(RemoteMachine& machine, std::string_view path_template,
                                        std::string_view what);

}  // namespace velmor
