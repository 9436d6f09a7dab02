// A RemoteMachine that answers from a table instead of running anything, and records every
// command with its standard input and every upload, in the order they came.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "deploy/remote_machine.hpp"

namespace velmor::test {

class ScriptedMachine final : public RemoteMachine {
 public:
  // One thing done to the machine: a command run (with its input, when it had one) or a file
  // written (its path, with its contents).
  struct Call {
    bool upload = false;
    std::string text;                  // the command line, or the upload's path
    std::optional<std::string> input;  // the command's standard input, or the upload's contents
  };

  // Answers `command` with this output. Answers given to one command more than once are used in
  // turn, the last one staying for every later run.
  ScriptedMachine& answer(std::string command, std::int32_t code, std::string out = "",
                          std::string err = "");
  // The machine cannot run `command`: run fails with `failure`.
  ScriptedMachine& fail_run(std::string command, Error failure);
  // Writing `path` fails with `failure`.
  ScriptedMachine& fail_upload(std::string path, Error failure);

  // Commands without an answer exit with `code` and print nothing from now on.
  ScriptedMachine& otherwise(std::int32_t code);

  // Commands without an answer exit 127 with "sh: 1: {command}: not found" on standard error,
  // unless `otherwise` said another code.
  Result<CommandOutput> run(std::string_view command,
                            const std::optional<std::string_view>& input) override;
  Status upload(std::string_view contents, std::string_view path) override;

  const std::vector<Call>& calls() const { return calls_; }
  // The calls as lines: each command line as run, each upload as "upload {path}".
  std::vector<std::string> transcript() const;
  // The commands alone, in order.
  std::vector<std::string> commands() const;
  // The contents last written to `path`, or none.
  std::optional<std::string> uploaded(std::string_view path) const;

 private:
  struct Script {
    std::vector<Result<CommandOutput>> answers;
    std::size_t next = 0;
  };
  std::map<std::string, Script, std::less<>> scripts_;
  std::map<std::string, Error, std::less<>> upload_failures_;
  std::vector<Call> calls_;
  std::optional<std::int32_t> otherwise_;
};

}  // namespace velmor::test
