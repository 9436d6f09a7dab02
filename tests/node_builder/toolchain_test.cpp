// The toolchain check, the install commands and running one of them, against stand-in programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "node_builder/cargo_path.hpp"
#include "node_builder/toolchain.hpp"
#include "platform/rust_installer.hpp"
#include "support/stand_in_toolchain.hpp"

namespace velmor::node_builder {
namespace {

using test::StandInToolchain;
namespace fs = std::filesystem;

const ToolchainProblem kNoTarget{
    "Rust is installed but cannot build WebAssembly yet: the `wasm32-unknown-unknown` target is "
    "missing.",
    "rustup target add wasm32-unknown-unknown"};

bool operator==(const ToolchainProblem& a, const ToolchainProblem& b) {
  return a.problem == b.problem && a.fix == b.fix;
}

TEST(NodeToolchainCheck, WhatRustupListsDecides) {
  const struct {
    std::string targets;
    bool ready;
  } cases[] = {
      {"wasm32-unknown-unknown\\n", true},
      {"x86_64-unknown-linux-gnu\\r\\n  wasm32-unknown-unknown \\r\\n", true},
      {"\\twasm32-unknown-unknown", true},
      {"x86_64-unknown-linux-gnu\\n", false},
      {"wasm32-unknown-unknown-x\\nwasm32\\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    StandInToolchain toolchain;
    toolchain.cargo_and_rustup(c.targets);
    const std::optional<ToolchainProblem> problem = node_toolchain_check();
    EXPECT_EQ(problem.has_value(), !c.ready) << c.targets;
    if (problem) {
      EXPECT_TRUE(*problem == kNoTarget);
    }
  }
}

TEST(NodeToolchainCheck, ARustupThatDoesNotAnswerCountsAsReady) {
  StandInToolchain toolchain;
  toolchain.program("cargo", "exit 3\n");  // only whether cargo starts counts
  EXPECT_EQ(node_toolchain_check(), std::nullopt);
  toolchain.program("rustup", "echo x86_64-unknown-linux-gnu; exit 1\n");
  EXPECT_EQ(node_toolchain_check(), std::nullopt);
}

TEST(NodeToolchainCheck, NoCargoIsNoRust) {
  StandInToolchain toolchain;
  toolchain.program("rustup", "echo wasm32-unknown-unknown\n");
  const std::optional<ToolchainProblem> problem = node_toolchain_check();
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->problem,
            "Rust is not installed on this machine, and a node is written in Rust.");
  EXPECT_EQ(problem->fix,
            "https://rustup.rs installs it; then `rustup target add wasm32-unknown-unknown`.");
}

// Two toolchains on the PATH: rustup's first, then one without rustup that answers by its
// rustc's sysroot. The first that has the target builds the nodes, with the rustc beside it.
TEST(NodeToolchainCheck, EveryToolchainFoundIsAsked) {
  const struct {
    std::string rustup_lists;
    bool sysroot_has_target;
    std::string builds_with;  // "first", "second" or "" (none: the target is missing)
  } cases[] = {
      {"x86_64-unknown-linux-gnu\\n", true, "second"},
      {"wasm32-unknown-unknown\\n", true, "first"},
      {"wasm32-unknown-unknown\\n", false, "first"},
      {"x86_64-unknown-linux-gnu\\n", false, ""},
  };
  for (const auto& c : cases) {
    StandInToolchain toolchain;
    toolchain.cargo_and_rustup(c.rustup_lists);
    const fs::path second = toolchain.folder() / "second";
    const fs::path sysroot = toolchain.folder() / "sysroot";
    toolchain.program_at(second / "cargo", "echo cargo 1.63.0\n");
    toolchain.program_at(second / "rustc", "echo '" + sysroot.string() + "'\n");
    fs::create_directories(sysroot / "lib/rustlib" /
                           (c.sysroot_has_target ? "wasm32-unknown-unknown" : "wasm32-wasi"));
    toolchain.env().set("PATH", toolchain.bin().string() + ":" + second.string());
    SCOPED_TRACE(c.rustup_lists + " " + c.builds_with);
    const std::optional<ToolchainProblem> problem = node_toolchain_check();
    EXPECT_EQ(problem.has_value(), c.builds_with.empty());
    if (c.builds_with == "second") {
      EXPECT_EQ(cargo_path("cargo"), (second / "cargo").string());
      EXPECT_EQ(chosen_rustc(), (second / "rustc").string());
    } else {
      EXPECT_EQ(cargo_path("cargo"), "cargo");  // the first on the PATH, by its name
      EXPECT_EQ(chosen_rustc(), std::nullopt);
    }
    if (problem) {
      EXPECT_TRUE(*problem == kNoTarget);
    }
  }
}

// Each program counts its starts in a file beside it.
std::size_t starts(const StandInToolchain& toolchain, std::string_view program) {
  return toolchain.folder().read(std::string(program) + ".starts").size();
}

bool lacks_target() {
  const std::optional<ToolchainProblem> problem = node_toolchain_check();
  return problem && *problem == kNoTarget;
}

TEST(NodeToolchainCheck, AnswersAreAskedAgainOnlyWhenTheyCanHaveChanged) {
  StandInToolchain toolchain;
  toolchain.env().set("VELMOR_HOME", (toolchain.folder() / "velmor-home").string());
  const std::string count = (toolchain.folder() / "").string();
  const fs::path sysroot = toolchain.folder() / "sysroot";
  fs::create_directories(sysroot / "lib/rustlib/wasm32-unknown-unknown");
  toolchain.program("cargo", "echo cargo 1.63.0\n");
  const auto rustc = [&](std::string_view extra) {
    toolchain.program("rustc", "printf x >> '" + count + "rustc.starts'\necho '" +
                                   sysroot.string() + "'\n" + std::string(extra));
  };
  rustc("");
  // A build asks whether the target is there, which cargo and which rustc: one start.
  EXPECT_EQ(node_toolchain_check(), std::nullopt);
  EXPECT_EQ(chosen_rustc(), (toolchain.bin() / "rustc").string());
  (void)cargo_path("cargo");
  EXPECT_EQ(starts(toolchain, "rustc"), 1u);
  // The target's folder is looked at every time.
  fs::rename(sysroot / "lib/rustlib/wasm32-unknown-unknown", sysroot / "lib/rustlib/other");
  EXPECT_TRUE(lacks_target());
  EXPECT_EQ(starts(toolchain, "rustc"), 1u);
  // Another rustc in the same place is asked afresh.
  rustc("exit 0\n");
  (void)node_toolchain_check();
  EXPECT_EQ(starts(toolchain, "rustc"), 2u);
  // The next program started finds its sysroot in the per-user folder.
  EXPECT_NE(toolchain.folder().read("velmor-home/rustc-sysroots.json").find(sysroot.string()),
            std::string::npos);

  // A rustup list without the target is asked again, since `rustup target add` changes it; one
  // with the target is kept.
  const std::string targets = (toolchain.folder() / "targets").string();
  toolchain.folder().write("targets", "x86_64-unknown-linux-gnu\n");
  toolchain.program("rustup",
                    "printf x >> '" + count + "rustup.starts'\n/bin/cat '" + targets + "'\n");
  EXPECT_TRUE(lacks_target());
  toolchain.folder().write("targets", "wasm32-unknown-unknown\n");
  EXPECT_EQ(node_toolchain_check(), std::nullopt);
  EXPECT_EQ(node_toolchain_check(), std::nullopt);
  EXPECT_EQ(starts(toolchain, "rustup"), 2u);
}

TEST(ToolchainInstallCommands, TheInstallerOnlyWithoutCargo) {
  StandInToolchain toolchain;
  const std::vector<platform::ToolchainStep> without = toolchain_install_commands();
  ASSERT_EQ(without.size(), 2u);
  EXPECT_EQ(without[0], platform::rust_installer_step());
  EXPECT_EQ(without[1],
            (platform::ToolchainStep{"rustup", "target", "add", "wasm32-unknown-unknown"}));

  // A cargo found only in CARGO_HOME, under a folder with a space in its name.
  const fs::path home = toolchain.folder() / "my home/cargo";
  toolchain.env().set("CARGO_HOME", home.string());
  toolchain.program_at(home / "bin/cargo", "exit 0\n");
  toolchain.program_at(home / "bin/rustup", "exit 0\n");
  const std::vector<platform::ToolchainStep> with = toolchain_install_commands();
  ASSERT_EQ(with.size(), 1u);
  EXPECT_EQ(platform::shell_command_text(with[0]),
            "\"" + (home / "bin/rustup").string() + "\" target add wasm32-unknown-unknown");
}

TEST(RunInstallCommand, RelaysBothPipesLineByLine) {
  StandInToolchain toolchain;
  const fs::path script = toolchain.program("installer",
                                            "echo 'one  '\n"
                                            "printf '\\n   \\n\\t\\n' >&2\n"
                                            "printf 'two\\r\\n' >&2\n"
                                            "printf 'last without a line end'\n"
                                            "exit 4\n");
  std::vector<std::string> shown;
  const Result<InstallCommandEnd> end = run_install_command(
      {script.string()}, [&](std::string_view line) { shown.emplace_back(line); });
  ASSERT_TRUE(end.ok()) << end.error().text();
  EXPECT_EQ(*end, InstallCommandEnd::failed);
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"last without a line end", "one", "two"}));

  EXPECT_EQ(*run_install_command({toolchain.program("fine", "exit 0\n").string()},
                                 [](std::string_view) {}),
            InstallCommandEnd::succeeded);
  EXPECT_EQ(*run_install_command({"no-such-program", "x"}, [](std::string_view) {}),
            InstallCommandEnd::not_started);
}

TEST(RunInstallCommand, APipeIsNotReadPastALineThatIsNotText) {
  StandInToolchain toolchain;
  const fs::path script = toolchain.program(
      "installer", "printf 'before\\n\\377bad\\nafter\\n'\necho 'still here' >&2\n");
  std::vector<std::string> shown;
  const Result<InstallCommandEnd> end = run_install_command(
      {script.string()}, [&](std::string_view line) { shown.emplace_back(line); });
  ASSERT_TRUE(end.ok());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"before", "still here"}));
}

}  // namespace
}  // namespace velmor::node_builder
