// What the desk runs as a Windows line PC's administrator, and what the README tells an
// administrator to type there: the agent's service runs as the system account and keeps some of
// its files for that account alone, so none of these commands may be one that opens them. Every
// run of this program among them must be one whose code path was read and found to open only
// what an administrator may read; a new one fails here, named, until it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "deploy/firewall_roads.hpp"
#include "deploy/folder_owners.hpp"
#include "deploy/install_on_machine.hpp"
#include "deploy/remote_checks.hpp"
#include "elevated_commands.hpp"
#include "scripted_machine.hpp"
#include "support/test_data.hpp"

namespace velmor {
namespace {

using test::check_elevated_commands;
using test::program_words;
using test::readable_text;
using test::ScriptedMachine;

// What the README quotes in that bullet that no administrator runs: the line the service itself
// starts.
constexpr std::string_view kReadmeServiceCommands[] = {"velmor watch"};

// The commands `velmor ...` that the README's bullet on the agent on a Windows line PC quotes,
// its line breaks read as blanks.
std::vector<std::string> readme_commands() {
  const std::string readme = test::read_test_file(test::source_file("README.md"));
  const std::string_view start = "- **The agent on a Windows line PC.**";
  const std::size_t from = readme.find(start);
  if (from == std::string::npos) {
    ADD_FAILURE() << "README.md has no bullet on the agent on a Windows line PC";
    return {};
  }
  const std::size_t to = readme.find("\n- ", from + start.size());
  std::string bullet;
  for (const char c : readme.substr(from, to - from)) bullet += c == '\n' ? ' ' : c;
  std::vector<std::string> commands;
  for (std::size_t open = bullet.find('`'); open != std::string::npos;) {
    const std::size_t close = bullet.find('`', open + 1);
    if (close == std::string::npos) break;
    const std::vector<std::string_view> words =
        split_ascii_space(std::string_view(bullet).substr(open + 1, close - open - 1));
    const bool service_own =
        std::find(std::begin(kReadmeServiceCommands), std::end(kReadmeServiceCommands),
                  std::string_view(bullet).substr(open + 1, close - open - 1)) !=
        std::end(kReadmeServiceCommands);
    if (!service_own && !words.empty() && words.front() == "velmor") {
      std::string command;
      for (const std::string_view word : words)
        command += (command.empty() ? "" : " ") + std::string(word);
      commands.push_back(std::move(command));
    }
    open = bullet.find('`', close + 1);
  }
  return commands;
}

// A Windows line PC on which the service is there (`installed`) or not, that answers every
// command the roads run as they go on.
void script_windows_line_pc(ScriptedMachine& machine, bool installed) {
  machine.answer("cmd /c echo %OS% %PROCESSOR_ARCHITECTURE%", 0, "Windows_NT AMD64\r\n");
  for (const std::string_view folder : {kWindowsAgentHome, kWindowsAgentFolder}) {
    machine.answer(windows_owner_query(folder), 0, "none\r\n");
  }
  if (installed) {
    machine.answer("sc.exe query VelmorAgent", 0, "STATE : 4 RUNNING\r\n");
    machine.answer("sc.exe query VelmorAgent", 0, "STATE : 1 STOPPED\r\n");
  } else {
    machine.answer("sc.exe query VelmorAgent", 1060);
  }
  machine.otherwise(0);
}

struct RoadRun {
  std::string name;
  std::vector<std::string> commands;
};

// Each road the desk takes to a Windows line PC as its administrator, as the commands it sent.
std::vector<RoadRun> windows_roads() {
  std::vector<RoadRun> roads;
  for (const bool installed : {false, true}) {
    ScriptedMachine machine;
    script_windows_line_pc(machine, installed);
    const BuildChooser choose = [](const TargetSystem&) -> Result<std::string> {
      return std::string("agent program bytes");
    };
    const Result<InstallOutcome> installing = install_on_machine(
        machine, choose, std::nullopt, kDefaultAgentPort, [](std::string_view) {});
    EXPECT_TRUE(installing.ok()) << installing.error().text();
    roads.push_back({installed ? "upgrade" : "install", machine.commands()});
  }
  {
    // The code's answer does not matter here: the command sent is what is looked at.
    ScriptedMachine machine;
    script_windows_line_pc(machine, true);
    (void)ask_pairing_code(machine, true, nullptr);
    roads.push_back({"pair", machine.commands()});
  }
  for (const FirewallAction::Verb verb :
       {FirewallAction::Verb::Allow, FirewallAction::Verb::Remove}) {
    ScriptedMachine machine;
    script_windows_line_pc(machine, true);
    (void)windows_firewall(machine, "line7",
                           FirewallAction{verb, FirewallPort{7374, false, true}, std::nullopt});
    roads.push_back({verb == FirewallAction::Verb::Allow ? "firewall allow" : "firewall remove",
                     machine.commands()});
  }
  roads.push_back({"README", readme_commands()});
  return roads;
}

TEST(ElevatedCommands, NoneOpensAFileTheServiceKeepsForItselfAndEveryRunOfTheProgramIsChecked) {
  const std::vector<RoadRun> roads = windows_roads();
  std::vector<std::string> runs;
  for (const RoadRun& road : roads) {
    SCOPED_TRACE(road.name);
    EXPECT_FALSE(road.commands.empty());
    for (std::string& words : check_elevated_commands(road.name, road.commands)) {
      runs.push_back(std::move(words));
    }
  }
  // The roads do run the program: a table that found no run would check nothing.
  for (const std::string_view expected : {"agent code", "agent install"}) {
    EXPECT_TRUE(std::find(runs.begin(), runs.end(), expected) != runs.end())
        << "no road ran `" << expected << "`";
  }
}

// The reading of a command line into the program's words and of a PowerShell line into its
// script, which the check above leans on.
TEST(ElevatedCommands, ARunOfTheProgramIsToldFromAServicesCommandLineAndOtherPrograms) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"C:\\ProgramData\\Velmor\\bin\\velmor.exe agent code --home C:\\ProgramData\\Velmor",
       "agent code"},
      {"\"C:\\ProgramData\\Velmor\\bin\\velmor.exe\" --version --json", "--version --json"},
      {"velmor agent install [--port n]", "agent install"},
      {"velmor agent ls --home C:\\ProgramData\\Velmor", "agent ls"},
      {"sc.exe create VelmorAgent binPath= \"\\\"C:\\ProgramData\\Velmor\\bin\\velmor.exe\\\" "
       "agent --service\"",
       std::nullopt},
      {"icacls \"C:\\ProgramData\\Velmor\"", std::nullopt},
  };
  for (const auto& [command, words] : cases) EXPECT_EQ(program_words(command), words) << command;
  // A PowerShell line is looked at by its script, or a file it names would pass unseen.
  EXPECT_NE(readable_text(windows_owner_query(kWindowsAgentHome)).find("Get-Acl -LiteralPath $p"),
            std::string::npos);
}

}  // namespace
}  // namespace velmor
