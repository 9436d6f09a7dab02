// What the desk runs as a Windows line PC's administrator, and what the README tells an
// administrator to type there: the agent's service runs as the system account and keeps some of
// its files for that account alone, so none of these commands may be one that opens them. Every
// run of this program among them must be one whose code path was read and found to open only
// what an administrator may read; a new one fails here, named, until it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "deploy/firewall_roads.hpp"
#include "deploy/folder_owners.hpp"
#include "deploy/install_on_machine.hpp"
#include "deploy/remote_checks.hpp"
#include "scripted_machine.hpp"

namespace velmor {
namespace {

using test::ScriptedMachine;

// The files of the agent's folder the service writes with owner-only bits (its key, the paired
// machines, the open pairing code, the line screen's token): on Windows their access list lets in
// the system account alone.
constexpr std::string_view kServiceOnlyFiles[] = {"key.der", "paired.toml", "pairing.toml",
                                                  "hmi.toml"};

// The program's commands whose code path was read, with what each opens of the agent's folder.
struct CheckedCommand {
  std::string_view words;
  std::string_view opens;
};

constexpr CheckedCommand kCheckedCommands[] = {
    {"agent code",
     "reads agent\\certificate.der for its fingerprint (making a new pair only when there is no "
     "certificate); locks paired.toml.lock, which is made readable to the folder's users; writes "
     "pairing.toml anew without reading the one it replaces"},
    {"agent install",
     "reads who owns the folder and bin, and writes bin\\velmor.exe; nothing else of the folder"},
    {"agent --service",
     "nothing, typed in a console: it says that the service manager starts this form"},
};

// What the README quotes in that bullet that no administrator runs: the line the service itself
// starts.
constexpr std::string_view kReadmeServiceCommands[] = {"velmor watch"};

// The words of a run of this program after its name, without the options that choose where and
// on which port (`--home C:\...`, `--port 7374`, `[--port n]`); none when `command` runs something
// else. A service's command line given to sc.exe is the system's to run, not the administrator's.
std::optional<std::string> program_words(std::string_view command) {
  std::vector<std::string_view> words = split_ascii_space(command);
  if (words.empty()) return std::nullopt;
  std::string_view program = words.front();
  if (program.size() >= 2 && program.front() == '"' && program.back() == '"') {
    program = program.substr(1, program.size() - 2);
  }
  if (program != kWindowsAgentProgram && program != "velmor" && program != "velmor.exe") {
    return std::nullopt;
  }
  std::vector<std::string_view> kept;
  for (std::size_t at = 1; at < words.size(); ++at) {
    if (words[at] == "--home" || words[at] == "--port") {
      ++at;
    } else if (words[at].starts_with('[')) {
      while (at < words.size() && !words[at].ends_with(']')) ++at;
    } else {
      kept.push_back(words[at]);
    }
  }
  std::string joined;
  for (const std::string_view word : kept) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

// The script of a PowerShell -EncodedCommand line as text (its UTF-16 read as ASCII), so that
// what it names is looked at too; the command itself for any other line.
std::string readable_text(std::string_view command) {
  const std::string_view prefix = "powershell -NoProfile -NonInteractive -EncodedCommand ";
  if (!command.starts_with(prefix)) return std::string(command);
  const Result<std::vector<std::uint8_t>> bytes = base64_decode(command.substr(prefix.size()));
  std::string script;
  for (std::size_t i = 0; bytes.ok() && i + 1 < bytes->size(); i += 2) {
    script.push_back(static_cast<char>((*bytes)[i]));
  }
  return script;
}

// The commands `velmor ...` that the README's bullet on the agent on a Windows line PC quotes,
// its line breaks read as blanks.
std::vector<std::string> readme_commands() {
  const Result<std::string> readme = read_file(std::string(VELMOR_SOURCE_DIR) + "/README.md");
  if (!readme.ok()) {
    ADD_FAILURE() << readme.error().text();
    return {};
  }
  const std::string_view start = "- **The agent on a Windows line PC.**";
  const std::size_t from = readme->find(start);
  if (from == std::string::npos) {
    ADD_FAILURE() << "README.md has no bullet on the agent on a Windows line PC";
    return {};
  }
  const std::size_t to = readme->find("\n- ", from + start.size());
  std::string bullet;
  for (const char c : readme->substr(from, to - from)) bullet += c == '\n' ? ' ' : c;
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
    for (const std::string& command : road.commands) {
      const std::string text = readable_text(command);
      for (const std::string_view file : kServiceOnlyFiles) {
        EXPECT_EQ(text.find(file), std::string::npos)
            << "`" << command << "` names " << file
            << ", which the agent's service keeps for the system account alone";
      }
      const std::optional<std::string> words = program_words(command);
      if (!words) continue;
      runs.push_back(*words);
      const bool checked =
          std::any_of(std::begin(kCheckedCommands), std::end(kCheckedCommands),
                      [&](const CheckedCommand& known) { return known.words == *words; });
      EXPECT_TRUE(checked)
          << "the " << road.name << " road runs `" << command << "` as the administrator, and `"
          << *words
          << "` is not among the commands known to open only what an administrator may read of "
             "the agent's folder: read its code path, then add it to kCheckedCommands with what "
             "it opens, or have it ask the running agent for what only the service may read";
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
