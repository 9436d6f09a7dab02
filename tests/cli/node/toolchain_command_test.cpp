// `velmor node toolchain` and `--install`, run as the program against stand-in cargo, rustup and
// sh scripts that are the whole PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/run_program.hpp"
#include "platform/toolchain.hpp"
#include "support/stand_in_toolchain.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTargetMissing =
    "Rust is installed but cannot build WebAssembly yet: the `wasm32-unknown-unknown` target is "
    "missing.";

// A rustup whose `target add` puts the target into its list (or exits with `add_exit`).
void rustup_that_adds(const test::StandInToolchain& toolchain, int add_exit = 0) {
  const std::string list = (toolchain.folder() / "targets").string();
  toolchain.program("rustup",
                    "if [ \"$1 $2\" = 'target add' ]; then\n"
                    "  echo \"info: downloading component 'rust-std' for '$3'\"\n"
                    "  echo '   ' >&2\n"
                    "  [ " + std::to_string(add_exit) + " = 0 ] || { echo 'error: no network' >&2; exit " +
                        std::to_string(add_exit) + "; }\n"
                    "  echo \"$3\" >> '" + list + "'\n"
                    "  exit 0\n"
                    "fi\n"
                    "echo x86_64-unknown-linux-gnu\n"
                    "cat '" + list + "' 2>/dev/null\n"
                    "exit 0\n");
}

test::ProgramOutput node(std::vector<std::string> words) {
  words.insert(words.begin(), "node");
  return test::run_program(words);
}

TEST(NodeToolchainReport, ReadyAndNot) {
  test::StandInToolchain toolchain;
  toolchain.cargo_and_rustup("wasm32-unknown-unknown\\n");
  test::ProgramOutput r = node({"toolchain"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "ready: cargo and the wasm32-unknown-unknown target are installed\n");
  r = node({"toolchain", "--json"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, R"({"fix":null,"install":[],"problem":null,"ready":true})" "\n");

  toolchain.cargo_and_rustup("x86_64-unknown-linux-gnu\\n");
  r = node({"toolchain"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_EQ(r.out, std::string(kTargetMissing) +
                       "\nrustup target add wasm32-unknown-unknown\n`velmor node toolchain "
                       "--install` runs:\n  rustup target add wasm32-unknown-unknown\n");
  r = node({"--json", "toolchain"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_EQ(r.out, R"({"fix":"rustup target add wasm32-unknown-unknown","install":["rustup )"
                   R"(target add wasm32-unknown-unknown"],"problem":")" +
                       std::string(kTargetMissing) + "\",\"ready\":false}\n");

  fs::remove(toolchain.bin() / "cargo");
  r = node({"toolchain"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_NE(r.out.find("runs:\n  " + platform::shell_command_text(platform::rust_installer_step()) +
                       "\n  rustup target add wasm32-unknown-unknown\n"),
            std::string::npos)
      << r.out;
}

TEST(NodeToolchainInstall, NothingToDoWhenReady) {
  test::StandInToolchain toolchain;
  toolchain.cargo_and_rustup("wasm32-unknown-unknown\\n");
  test::ProgramOutput r = node({"toolchain", "--install"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "nothing to install: cargo and the wasm32-unknown-unknown target are already "
                   "here\n");
  r = node({"toolchain", "--install", "--json"});
  EXPECT_EQ(r.out, R"({"event":"done","ok":true,"reason":null})" "\n");
}

TEST(NodeToolchainInstall, AddsTheTargetWithItsOutputRelayed) {
  test::StandInToolchain toolchain;
  toolchain.program("cargo", "exit 0\n");
  rustup_that_adds(toolchain);
  test::ProgramOutput r = node({"toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            R"({"event":"log","line":"> rustup target add wasm32-unknown-unknown"})" "\n"
            R"({"event":"log","line":"info: downloading component 'rust-std' for )"
            R"('wasm32-unknown-unknown'"})" "\n"
            R"({"event":"done","ok":true,"reason":null})" "\n");
  fs::remove(toolchain.folder() / "targets");
  r = node({"toolchain", "--install"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "> rustup target add wasm32-unknown-unknown\n"
            "info: downloading component 'rust-std' for 'wasm32-unknown-unknown'\n"
            "installed: cargo and the wasm32-unknown-unknown target\n");
}

TEST(NodeToolchainInstall, AFailedCommandStopsIt) {
  test::StandInToolchain toolchain;
  toolchain.program("cargo", "exit 0\n");
  rustup_that_adds(toolchain, 1);
  const std::string reason =
      "`rustup target add wasm32-unknown-unknown` failed; its own words are above. Nothing after "
      "it was run.";
  test::ProgramOutput r = node({"toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_TRUE(r.out.ends_with(R"({"event":"log","line":"error: no network"})" "\n"
                              R"({"event":"done","ok":false,"reason":")" + reason + "\"}\n"))
      << r.out;
  r = node({"toolchain", "--install"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(r.err.ends_with("error: no network\nerror: " + reason + "\n")) << r.err;
}

TEST(NodeToolchainInstall, StillMissingAfterwards) {
  test::StandInToolchain toolchain;
  toolchain.program("cargo", "exit 0\n");
  toolchain.program("rustup", "[ \"$2\" = add ] && exit 0\necho x86_64-unknown-linux-gnu\n");
  test::ProgramOutput r = node({"toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_TRUE(r.out.ends_with(R"({"event":"done","ok":false,"reason":")" +
                              std::string(kTargetMissing) + "\"}\n"))
      << r.out;
  r = node({"toolchain", "--install"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_TRUE(r.err.ends_with("\n" + std::string(kTargetMissing) + "\n")) << r.err;
}

TEST(NodeToolchainInstall, TheRustInstallerFirstWithoutCargo) {
  test::StandInToolchain toolchain;
  // Nothing on the PATH: the first program is not there.
  const std::string installer = platform::shell_command_text(platform::rust_installer_step());
  const std::string reason =
      "`sh` is not on this machine, so Rust was not installed. Run these in a terminal, then "
      "Build again: " +
      installer + " ; rustup target add wasm32-unknown-unknown";
  test::ProgramOutput r = node({"toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_EQ(r.out, "{\"event\":\"log\",\"line\":" + nlohmann::json(">" " " + installer).dump() +
                       "}\n{\"event\":\"done\",\"ok\":false,\"reason\":" +
                       nlohmann::json(reason).dump() + "}\n");
  r = node({"toolchain", "--install"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "> " + installer + "\nerror: " + reason + "\n");

  // A stand-in shell that "installs" cargo, with blank lines that are not relayed; rustup is
  // then still not there.
  toolchain.program("sh",
                    "printf 'info: downloading installer\\n\\n   \\n' \n"
                    "printf '#!/bin/sh\\nexit 0\\n' > '" + (toolchain.bin() / "cargo").string() +
                        "'\nchmod +x '" + (toolchain.bin() / "cargo").string() + "'\n");
  r = node({"toolchain", "--install", "--json"});
  EXPECT_EQ(r.exit_code, 69);
  EXPECT_EQ(r.out, "{\"event\":\"log\",\"line\":" + nlohmann::json("> " + installer).dump() +
                       "}\n"
                       R"({"event":"log","line":"info: downloading installer"})" "\n"
                       R"({"event":"log","line":"> rustup target add wasm32-unknown-unknown"})" "\n"
                       R"({"event":"done","ok":false,"reason":"`rustup` is not on this machine, )"
                       R"(so Rust was not installed. Run these in a terminal, then Build again: )"
                       R"(rustup target add wasm32-unknown-unknown"})" "\n");
}

}  // namespace
}  // namespace velmor::cli
