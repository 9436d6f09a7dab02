// The outside programs the Windows program starts for the user, run as the built program starts
// them, with recording stand-ins alone on PATH where Wine lacks the real ones: winget and rustup
// for the node toolchain, PowerShell for uv, and VS Code's `code` command (a batch script, as VS
// Code installs it). Each stand-in records the command line it was given, quoting and all.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/run_program.hpp"
#include "platform/command_line.hpp"
#include "platform/toolchain.hpp"
#include "support/recording_stand_in.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The events a `--json` command printed, one object a line.
std::vector<Json> events_of(const std::string& out) {
  std::vector<Json> events;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    events.push_back(Json::parse(out.substr(start, end - start), nullptr, false));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return events;
}

Json log_event(const std::string& line) {
  return Json{{"event", "log"}, {"line", line}};
}

// The words a recorded Windows command line carries, as the program reads them.
std::vector<std::string> words_of(const std::string& line) {
  return platform::split_windows_command_line(line).value_or(std::vector<std::string>{});
}

class HelperPrograms : public ::testing::Test {
 protected:
  HelperPrograms() {
    stand_ins_.alone_on_path();
    // No cargo of the user's own, and no uv of theirs, is found.
    const test::TempFolder& folder = stand_ins_.folder();
    fs::create_directories(folder / "cargo home");
    stand_ins_.env().set("CARGO_HOME", (folder / "cargo home").string());
    stand_ins_.env().unset("HOME");
    stand_ins_.env().unset("XDG_BIN_HOME");
    stand_ins_.env().set("USERPROFILE", folder.path().string());
    stand_ins_.env().set("VELMOR_GYM_ENV", gym_env().string());
  }

  fs::path gym_env() const { return stand_ins_.folder() / "gym env"; }

  test::RecordingStandIns stand_ins_;
};

constexpr const char* kWinget =
    "winget install --id Rustlang.Rustup -e --accept-source-agreements "
    "--accept-package-agreements";
constexpr const char* kAddTarget = "rustup target add wasm32-unknown-unknown";

TEST_F(HelperPrograms, TheRustToolchainIsInstalledByWinget) {
  // Without winget: nothing runs, and the reason lists both command lines to run by hand.
  test::ProgramOutput r = test::run_program({"node", "toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 69) << r.err;
  EXPECT_EQ(events_of(r.out),
            (std::vector<Json>{log_event(std::string("> ") + kWinget),
                               Json{{"event", "done"},
                                    {"ok", false},
                                    {"reason", std::string("`winget` is not on this machine, so "
                                                           "Rust was not installed. Run these in "
                                                           "a terminal, then Build again: ") +
                                                   kWinget + " ; " + kAddTarget}}}))
      << r.out;
  EXPECT_TRUE(stand_ins_.runs().empty());

  // With winget and rustup that succeed (cargo still missing afterwards), each is run once with
  // exactly its words, and their output is relayed.
  stand_ins_.add("winget");
  stand_ins_.add("rustup");
  stand_ins_.answer("Found Rustup\r\n");
  r = test::run_program({"node", "toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 69) << r.err;
  EXPECT_EQ(
      events_of(r.out),
      (std::vector<Json>{log_event(std::string("> ") + kWinget), log_event("Found Rustup"),
                         log_event(std::string("> ") + kAddTarget), log_event("Found Rustup"),
                         Json{{"event", "done"},
                              {"ok", false},
                              {"reason",
                               "Rust is not installed on this machine, and a node is written in "
                               "Rust."}}}))
      << r.out;
  EXPECT_EQ(stand_ins_.runs(), (std::vector<std::string>{kWinget, kAddTarget}));
}

TEST_F(HelperPrograms, UvIsTakenFromItsCheckedArchiveByPowerShell) {
  const fs::path bin = gym_env() / "bin";
  const std::vector<platform::ToolchainStep> plan =
      platform::toolchain_install_steps(std::nullopt, gym_env(), platform::default_uv_installer());
  ASSERT_EQ(plan.size(), 2u);
  ASSERT_EQ(plan[0].front(), "powershell");
  const std::string installer = platform::shell_command_text(plan[0]);
  const std::string sync = platform::shell_command_text(plan[1]);
  EXPECT_EQ(sync,
            "\"" + (bin / "uv.exe").string() + "\" sync --project \"" + gym_env().string() + "\"");

  // Without PowerShell: the reason names it and the road without it.
  test::ProgramOutput r = test::run_program({"gym", "toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 69) << r.err;
  std::vector<Json> events = events_of(r.out);
  ASSERT_FALSE(events.empty()) << r.out;
  EXPECT_EQ(events.front(), log_event("> " + installer));
  EXPECT_EQ(events.back(),
            (Json{{"event", "done"},
                  {"ok", false},
                  {"reason",
                   "`powershell` is not on this computer, and installing uv takes it, so the "
                   "training environment was not built. Install uv by hand instead "
                   "(https://docs.astral.sh/uv/getting-started/installation/) into " +
                       bin.string() +
                       " or onto your PATH, then run `velmor gym toolchain --install` again, "
                       "which then only builds the environment."}}))
      << r.out;

  // A PowerShell that cannot be started: the failure says so with the system's reason, not an
  // errno's words, and no step is taken for having run.
  const fs::path broken = stand_ins_.bin() / "powershell.exe";
  { std::ofstream(broken) << "no program\n"; }
  r = test::run_program({"gym", "toolchain", "--install", "--json"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("starting powershell: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(broken.string()), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Input/output error"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("What it said is above"), std::string::npos) << r.out;

  // A PowerShell that leaves no uv behind: it was given exactly the planned script, and the
  // install says where uv should have been.
  stand_ins_.add("powershell");
  r = test::run_program({"gym", "toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 69) << r.err;
  events = events_of(r.out);
  ASSERT_FALSE(events.empty()) << r.out;
  EXPECT_TRUE(events.back()["reason"].get<std::string>().starts_with(
      "uv was not installed: the command above did not leave it in " + bin.string() + "."))
      << r.out;
  const std::vector<std::string> runs = stand_ins_.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(words_of(runs[0]), plan[0]) << runs[0];
}

TEST_F(HelperPrograms, NodeOpenHandsTheFolderToCodesBatchScript) {
  const test::TempFolder& folder = stand_ins_.folder();
  folder.write_pipeline("", "R&D seat");
  folder.write("R&D seat/nodes/hole_gauge/node.toml", "");
  const fs::path node = folder / "R&D seat" / "nodes" / "hole_gauge";

  // Without `code`: what to do instead.
  test::ProgramOutput r = test::run_program({"node", "open", node.string()});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(
      r.err,
      "error: VS Code's `code` command is not on this machine's PATH. In VS Code, the "
      "command palette's \"Shell Command: Install 'code' command in PATH\" adds it; or open " +
          node.string() + " yourself.\n");

  // VS Code's own `code` is bin\code.cmd, which starts its program with the arguments it got;
  // the folder's "&" reaches it as a letter of its name, not as the end of a command.
  const fs::path program = stand_ins_.add("vs-code");
  folder.write(stand_ins_.bin() / "code.cmd", "@\"%~dp0vs-code.exe\" %*\r\n");
  r = test::run_program({"node", "open", node.string()});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.err.starts_with("opened ")) << r.err;
  // The command runs on its own, after the program has ended.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (stand_ins_.runs().empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(stand_ins_.runs(),
            (std::vector<std::string>{"\"" + program.string() + "\" \"" + node.string() + "\""}));
}

}  // namespace
}  // namespace velmor::cli
