// A desk and a line PC on this computer: a real `velmor agent` on loopback (its own home, its
// line folder, a desk paired with it by paired.toml) and the desk's per-user folder, set as this
// test's VELMOR_HOME, in which the target `name` is that machine (targets.toml naming a folder
// whose agent.toml holds the agent's address, pinned certificate and token). The agent runs under
// `launcher` when one is given (see ProgramProcess).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "agent/paired_agent.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

class DeskAndLinePc {
 public:
  explicit DeskAndLinePc(std::string name = "line3", const std::vector<std::string>& launcher = {})
      : name_(std::move(name)), line_pc_("line-pc", {}, launcher) {
    env_.set("VELMOR_HOME", desk_.path().string());
    const std::filesystem::path folder = desk_ / "targets" / name_;
    desk_.write("targets.toml", name_ + " = '" + folder.string() + "'\n");
    const TargetRecord record = line_pc_.record();
    desk_.write(folder / "agent.toml", "certificate = \"" + record.certificate + "\"\nhost = \"" +
                                           record.host + "\"\ntoken = \"" + record.token + "\"\n");
  }

  // The target's name on the desk.
  const std::string& name() const { return name_; }
  // The desk's per-user folder.
  const TempFolder& desk() const { return desk_; }
  // The line folder the agent runs.
  const std::filesystem::path& line() const { return line_pc_.folders().line; }
  const PairedAgent& line_pc() const { return line_pc_; }

 private:
  std::string name_;
  TempFolder desk_{"desk"};
  ScopedEnv env_;
  PairedAgent line_pc_;
};

}  // namespace velmor::test
